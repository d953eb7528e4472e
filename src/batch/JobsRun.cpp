#include "batch/JobsRun.h"

#include "batch/BatchProgress.h"
#include "batch/JobManifest.h"
#include "batch/JobRunner.h"
#include "engine/SignalShutdown.h"
#include "office/LibreOffice.h"
#include "toolkit/Exceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void Print(FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

// A value as JSON text: a string with its quotes.
QByteArray JsonText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// ---- The parent's signals ---------------------------------------------------

int g_parentSignalPipe[2] = {-1, -1};

void OnParentSignal(int signal)
{
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_parentSignalPipe[1], &byte, 1);
}

void CatchParentSignals()
{
    if (pipe2(g_parentSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnParentSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // A worker that has gone is seen on its pipe, not by a write to it.
    std::signal(SIGPIPE, SIG_IGN);
}

// ---- Workers ----------------------------------------------------------------

struct TWorker {
    pid_t Pid = 0;
    int ToWorker = -1;   // its job lines
    int FromWorker = -1; // its answers
    QByteArray Received;
    int Job = -1; // the index of the job it runs, -1 when idle
    Clock::time_point Started;
};

// Starts this program as a worker; false when it cannot be started.
bool SpawnWorker(TWorker& worker, QString& problem)
{
    static const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    int jobs[2], answers[2];
    if (pipe2(jobs, O_CLOEXEC) != 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (pipe2(answers, O_CLOEXEC) != 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        ::close(jobs[0]);
        ::close(jobs[1]);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only what is safe between fork and exec.
        ::dup2(jobs[0], STDIN_FILENO);
        ::dup2(answers[1], STDOUT_FILENO);
        // A parent killed outright still ends its workers, and so their offices.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(128 + SIGTERM);
        char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--jobs-worker"), nullptr};
        ::execv(program.constData(), argv);
        ::_exit(127);
    }
    ::close(jobs[0]);
    ::close(answers[1]);
    if (pid < 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        ::close(jobs[1]);
        ::close(answers[0]);
        return false;
    }
    worker = TWorker{};
    worker.Pid = pid;
    worker.ToWorker = jobs[1];
    worker.FromWorker = answers[0];
    return true;
}

void CloseJobs(TWorker& worker)
{
    if (worker.ToWorker >= 0)
        ::close(worker.ToWorker);
    worker.ToWorker = -1;
}

// Why a worker ended, as a job's message tells it.
QString WorkerEnd(int status, int stoppingSignal)
{
    if (stoppingSignal != 0)
        return QStringLiteral("Ended by signal %1 before it finished: its output file was left as it was, or written whole.")
            .arg(stoppingSignal);
    if (WIFSIGNALED(status))
        return QStringLiteral("The worker running the job was killed by signal %1.").arg(WTERMSIG(status));
    return QStringLiteral("The worker running the job ended before it answered (exit code %1).")
        .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// ---- Progress on a terminal ------------------------------------------------

class JobsProgress {
public:
    JobsProgress(bool quiet, size_t total)
        : m_show(!quiet && isatty(STDERR_FILENO) == 1)
        , m_total(total)
        , m_start(Clock::now())
    {
    }

    // Before a result line: a terminal may show both streams on one screen.
    void Clear()
    {
        if (m_show && m_open) {
            Print(stderr, "\r\033[K");
            std::fflush(stderr);
            m_open = false;
        }
    }

    void Show(size_t done, size_t failed)
    {
        if (!m_show)
            return;
        QString line = QStringLiteral("%1 of %2 jobs done, %3 failed").arg(done).arg(m_total).arg(failed);
        if (done > 0 && done < m_total) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
            const long left = long(elapsed / double(done) * double(m_total - done) + 0.5);
            line += QStringLiteral(", about %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
        }
        Print(stderr, "\r\033[K" + line.toLocal8Bit());
        std::fflush(stderr);
        m_open = true;
    }

    void Finish()
    {
        if (m_show && m_open) {
            Print(stderr, "\n");
            std::fflush(stderr);
            m_open = false;
        }
    }

private:
    bool m_show;
    size_t m_total;
    Clock::time_point m_start;
    bool m_open = false;
};

// ---- Which job next ------------------------------------------------------------

// Jobs of one chain run one after another in manifest order; of the jobs free
// to start, the earliest in the manifest goes first.
class JobQueue {
public:
    explicit JobQueue(const std::vector<size_t>& chains)
        : m_chainOf(chains)
        , m_notStarted(chains.size())
    {
        for (size_t i = 0; i < chains.size(); ++i)
            m_chains[chains[i]].push_back(i);
        for (const auto& [chain, jobs] : m_chains)
            m_ready.insert(jobs.front());
    }

    // -1 when no job is free to start now.
    int Take()
    {
        if (m_ready.empty())
            return -1;
        const size_t job = *m_ready.begin();
        m_ready.erase(m_ready.begin());
        --m_notStarted;
        return int(job);
    }

    // The job has ended: the next of its chain is free to start.
    void Done(size_t job)
    {
        std::deque<size_t>& jobs = m_chains[m_chainOf[job]];
        jobs.pop_front();
        if (!jobs.empty())
            m_ready.insert(jobs.front());
    }

    size_t NotStarted() const { return m_notStarted; }

private:
    std::map<size_t, std::deque<size_t>> m_chains;
    std::set<size_t> m_ready;
    std::vector<size_t> m_chainOf;
    size_t m_notStarted;
};

} // namespace

int RunManifest(const TBatchOptions& options)
{
    std::vector<TManifestJob> jobs;
    try {
        // Only the shard's jobs are kept, whole chains of jobs on one file among them.
        jobs = ReadManifestShard(options.JobsFile, options.ShardIndex, options.ShardCount);
    } catch (const TManifestRefusal& refusal) {
        for (const QString& problem : refusal.Problems)
            Print(stderr, QStringLiteral("ranvelo-batch: %1\n").arg(problem).toLocal8Bit());
        Print(stderr, QByteArrayLiteral("ranvelo-batch: the manifest was refused; no job was run\n"));
        return ExitRefused;
    }
    if (jobs.empty())
        return ExitSuccess;

    CatchParentSignals();
    JobQueue queue(JobChains(jobs));
    JobsProgress progress(options.Quiet, jobs.size());
    const int processors = std::max(1, QThread::idealThreadCount());
    const size_t workerCount = std::min(jobs.size(), size_t(options.Parallel > 0 ? options.Parallel : processors));

    std::vector<TWorker> workers(workerCount);
    size_t done = 0, failed = 0;
    int stoppingSignal = 0;
    bool outputFailed = false;

    auto report = [&](size_t job, bool ok, const QString& message, double seconds) {
        ++done;
        if (!ok)
            ++failed;
        progress.Clear();
        const QByteArray id = jobs[job].Id.isUndefined() ? QByteArray() : ",\"id\":" + JsonText(jobs[job].Id);
        const QByteArray line = "{\"line\":" + QByteArray::number(jobs[job].Line) + id + ",\"status\":"
            + (ok ? QByteArrayLiteral("\"ok\"") : QByteArrayLiteral("\"failed\"")) + ",\"message\":" + JsonText(message)
            + ",\"output\":" + JsonText(JobWrites(jobs[job].Options)) + ",\"seconds\":" + QByteArray::number(seconds, 'f', 3)
            + "}\n";
        Print(stdout, line);
        if (std::fflush(stdout) != 0)
            outputFailed = true;
        progress.Show(done, failed);
    };
    auto secondsOf = [](const TWorker& worker) {
        return std::chrono::duration<double>(Clock::now() - worker.Started).count();
    };
    // Gives an idle worker its next job; closes its job pipe when none is left for it.
    auto dispatch = [&](TWorker& worker) {
        if (worker.Pid == 0 || worker.Job >= 0 || worker.ToWorker < 0)
            return;
        if (stoppingSignal != 0 || queue.NotStarted() == 0) {
            CloseJobs(worker);
            return;
        }
        const int job = queue.Take();
        if (job < 0)
            return; // every free job waits for its chain
        worker.Job = job;
        worker.Started = Clock::now();
        QJsonArray arguments;
        for (const QString& argument : jobs[size_t(job)].Arguments)
            arguments.append(argument);
        const QByteArray line = QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n';
        // A worker that cannot take it has gone; its pipe says so next.
        WriteAll(worker.ToWorker, line);
    };
    QString spawnProblem;
    // A worker that cannot be started leaves its jobs to the others.
    auto start = [&](TWorker& worker) {
        if (!SpawnWorker(worker, spawnProblem))
            worker = TWorker{};
    };

    for (TWorker& worker : workers)
        start(worker);
    for (TWorker& worker : workers)
        dispatch(worker);

    for (;;) {
        std::vector<pollfd> fds;
        std::vector<TWorker*> owners;
        for (TWorker& worker : workers) {
            if (worker.Pid != 0) {
                fds.push_back({worker.FromWorker, POLLIN, 0});
                owners.push_back(&worker);
            }
        }
        if (fds.empty())
            break;
        fds.push_back({g_parentSignalPipe[0], POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds.back().revents & POLLIN) {
            unsigned char signal = 0;
            while (::read(g_parentSignalPipe[0], &signal, 1) == 1) {
                if (stoppingSignal == 0)
                    stoppingSignal = signal;
            }
            // Running jobs end whole through their workers' own signal path; no job starts.
            for (TWorker& worker : workers) {
                if (worker.Pid != 0 && worker.Job >= 0)
                    ::kill(worker.Pid, stoppingSignal);
                CloseJobs(worker);
            }
        }
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            TWorker& worker = *owners[i];
            char buffer[65536];
            const ssize_t n = ::read(worker.FromWorker, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0) {
                worker.Received.append(buffer, n);
                qsizetype end;
                while ((end = worker.Received.indexOf('\n')) >= 0) {
                    const QJsonObject answer = QJsonDocument::fromJson(worker.Received.left(end)).object();
                    worker.Received.remove(0, end + 1);
                    if (worker.Job < 0)
                        continue;
                    const size_t job = size_t(worker.Job);
                    worker.Job = -1;
                    report(job, answer.value(QStringLiteral("status")).toString() == QLatin1String("ok"),
                           answer.value(QStringLiteral("message")).toString(), secondsOf(worker));
                    queue.Done(job);
                }
                for (TWorker& each : workers)
                    dispatch(each);
                continue;
            }
            // The worker has gone: the job it ran, if any, failed.
            int status = 0;
            while (::waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
            }
            ::close(worker.FromWorker);
            CloseJobs(worker);
            const int job = worker.Job;
            const Clock::time_point started = worker.Started;
            worker = TWorker{};
            // Its place is taken while jobs are left; one that ended before
            // its first job would only end again.
            if (job >= 0) {
                report(size_t(job), false, WorkerEnd(status, stoppingSignal),
                       std::chrono::duration<double>(Clock::now() - started).count());
                queue.Done(size_t(job));
                if (stoppingSignal == 0 && queue.NotStarted() > 0)
                    start(worker);
            }
            for (TWorker& each : workers)
                dispatch(each);
        }
    }
    // With every worker gone before these could start, they fail rather than vanish.
    for (int job; stoppingSignal == 0 && (job = queue.Take()) >= 0;) {
        report(size_t(job), false,
               spawnProblem.isEmpty() ? QStringLiteral("No worker was left to run the job.")
                                      : QStringLiteral("No worker could be started to run the job: %1").arg(spawnProblem),
               0.0);
        queue.Done(size_t(job));
    }
    progress.Finish();
    if (stoppingSignal != 0)
        return 128 + stoppingSignal;
    if (outputFailed)
        return ExitRunFailed;
    return failed == 0 ? ExitSuccess : ExitRunFailed;
}

int RunJobsWorker()
{
    // No office before a job needs one: a job that only reads a workbook
    // reads it without.
    BatchProgress quiet(true);
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&line, &capacity, stdin)) > 0) {
        if (!BeginRun())
            break;
        const QJsonArray array = QJsonDocument::fromJson(QByteArray(line, length)).array();
        QStringList arguments;
        for (const QJsonValue& value : array)
            arguments << value.toString();
        TJobOutcome outcome;
        try {
            outcome = RunJob(ParseBatchOptions(arguments), quiet, nullptr, false);
        } catch (const TUsageError& e) {
            outcome.Message = e.Message;
        } catch (const std::exception&) {
            WaitIfEndingBySignal();
            outcome.Message = CurrentExceptionMessage();
        }
        QJsonObject answer;
        answer.insert(QStringLiteral("status"), outcome.ExitCode == ExitSuccess ? QStringLiteral("ok") : QStringLiteral("failed"));
        answer.insert(QStringLiteral("message"), QString(outcome.Message).replace(QLatin1Char('\n'), QStringLiteral("; ")));
        if (!WriteAll(STDOUT_FILENO, QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n'))
            break;
        if (SignalAfterCommit() != 0)
            break;
    }
    std::free(line);
    return SignalAfterCommit() != 0 ? 128 + SignalAfterCommit() : ExitSuccess;
}
