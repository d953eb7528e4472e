#include "office/ChildProcess.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char** environ;

namespace office {

pid_t SpawnChild(const QByteArray& program, std::vector<QByteArray> args, std::vector<QByteArray> env, int input, bool parentDeath)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return -1;
    const pid_t parent = getpid();
    // No handler of ours may run in the child before it has become the program.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only system calls from here on: other threads may have held locks at the fork.
        setpgid(0, 0);
        if (parentDeath) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
        }
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                sigaction(s, &byDefault, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(input >= 0 ? input : devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        close_range(3, ~0U, 0);
        execve(program.constData(), argv.data(), envp.data());
        _exit(127);
    }
    const int error = errno;
    // Here too: the group must exist before anyone signals it, even if the
    // child has not run yet (it fails harmlessly once the child has exec'd).
    if (pid > 0)
        setpgid(pid, pid);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(devNull);
    errno = error;
    return pid;
}

std::vector<QByteArray> Environment(const std::vector<QByteArray>& replaced)
{
    std::vector<QByteArray> env = replaced;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        if (std::none_of(replaced.begin(), replaced.end(), [&](const QByteArray& r) { return r.startsWith(name); }))
            env.push_back(entry);
    }
    return env;
}

void WithUtf8Names(std::vector<QByteArray>& env)
{
    auto value = [&env](const char* name) {
        const QByteArray prefix = QByteArray(name) + '=';
        for (const QByteArray& entry : env)
            if (entry.startsWith(prefix))
                return entry.mid(prefix.size());
        return QByteArray();
    };
    const QByteArray all = value("LC_ALL");
    QByteArray ctype = all.isEmpty() ? value("LC_CTYPE") : all;
    if (ctype.isEmpty())
        ctype = value("LANG");
    if (!ctype.isEmpty()) {
        if (const locale_t locale = newlocale(LC_CTYPE_MASK, ctype.constData(), locale_t(0))) {
            const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
            freelocale(locale);
            if (utf8)
                return;
        }
    }
    auto erase = [&env](auto which) { env.erase(std::remove_if(env.begin(), env.end(), which), env.end()); };
    if (!all.isEmpty()) {
        // LC_ALL would override the character set: it becomes the default for the other parts instead.
        erase([](const QByteArray& e) { return e.startsWith("LC_") || e.startsWith("LANG="); });
        env.push_back("LANG=" + all);
    }
    erase([](const QByteArray& e) { return e.startsWith("LC_ALL=") || e.startsWith("LC_CTYPE="); });
    env.push_back("LC_CTYPE=C.UTF-8");
}

} // namespace office
