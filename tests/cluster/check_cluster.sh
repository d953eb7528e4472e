#!/usr/bin/env bash
# The README's cluster examples run for real on this machine: a one-node Slurm
# (munged, slurmctld, slurmd) runs the array script, and GNU parallel runs the
# shards over ssh to an sshd on 127.0.0.1; both as the README writes them,
# only the shared folder replaced by the test's. Every daemon has a private
# port, folder, key and configuration, and is ended whatever happens.
#   check_cluster.sh RANVELO_BATCH README
set -euo pipefail

# Every process whose folder, files or command line lie in the test's folder.
ours() {
  {
    grep -l -a -F "$work" /proc/[0-9]*/cmdline 2> /dev/null | cut -d/ -f3
    find /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 -lname "$work*" 2> /dev/null | cut -d/ -f3
  } | sort -u | grep -v -x -e "$$" || true
}

# The watch kept by a process of its own session: a test killed outright
# (a CTest timeout) still has its daemons and folder removed.
if [[ ${1-} == --watch ]]; then
  work=$3
  while kill -0 "$2" 2> /dev/null; do sleep 1; done
  for pid in $(ours); do kill -KILL "$pid" 2> /dev/null; done
  rm -rf "$work"
  exit 0
fi

batch=$(readlink -f "$1")
readme=$(readlink -f "$2")

if [[ $(id -u) != 0 ]]; then
  echo "SKIP: the cluster test needs root (munged runs as the munge user, slurmd and sshd as root)"
  exit 77
fi
for tool in munged mungekey slurmctld slurmd sbatch scancel scontrol squeue sshd ssh ssh-keygen parallel jq runuser; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (tools/setup test installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/ranvelo-cluster-XXXXXX)
chmod 755 "$work"
daemons=()
made_run_sshd=
ssh_before=$(ls -la --time-style=full-iso ~/.ssh 2> /dev/null || echo none)

cleanup() {
  set +e
  export SLURM_CONF=$work/slurm.conf
  scancel --quiet --full --user=root --partition=ranvelo 2> /dev/null
  for _ in $(seq 50); do
    [[ -z $(squeue -h 2> /dev/null) ]] && break
    sleep 0.2
  done
  local pid
  for pid in "${daemons[@]}"; do
    kill "$pid" 2> /dev/null
  done
  for pid in "${daemons[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  # Whatever of ours outlived its daemon (a job step, an office) goes too.
  for pid in $(ours); do kill -KILL "$pid" 2> /dev/null; done
  [[ -n $made_run_sshd ]] && rmdir /run/sshd 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
setsid bash "$0" --watch "$$" "$work" < /dev/null > /dev/null 2>&1 &
disown

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to $1 tenths of a second for the command after it.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# ---- The jobs: 16 over one CSV workbook, three of them writing one file -----
mkdir -p "$work/tmp" "$work/ref/out"
chmod 1777 "$work/tmp"
{
  echo "Key,Value"
  for k in $(seq 1 300); do echo "$k,$((k * 7 % 101))"; done
} > "$work/ref/data.csv"
for j in $(seq 1 16); do
  out="out/job-$j.csv"
  [[ $j == 3 || $j == 10 || $j == 15 ]] && out=out/chain.csv
  printf '{"id": "job-%d", "workbook": "data.csv", "first_data_row": 2, "range_column": 1, "value_column": 2, "sets": [[%d, %d], [%d, %d]], "to_text": "%s", "yes": true}\n' \
    "$j" "$j" $((j + 20)) $((j + 5)) $((j + 50)) "$out"
done > "$work/ref/jobs.jsonl"
export PATH=$(dirname "$batch"):$PATH
export TMPDIR=$work/tmp
export LC_ALL=C.UTF-8
(cd "$work/ref" && timeout 120 ranvelo-batch --jobs jobs.jsonl --quiet > results.jsonl) || fail "the unsharded run failed"

# A fresh shared folder holding the jobs and their workbook.
shared() {
  mkdir -p "$work/$1/out"
  cp "$work/ref/data.csv" "$work/ref/jobs.jsonl" "$work/$1/"
}

# The README's block that starts with $1, its indentation removed.
readme_block() {
  awk -v first="$1" '
    index($0, "    " first) == 1 { inside = 1 }
    inside && /^$/ { exit }
    inside { sub(/^    /, ""); print }' "$readme"
}
merge_line=$(grep -m1 "^      jq -sc .*results-\*.jsonl" "$readme" | sed 's/^      //')
[[ -n $merge_line ]] || fail "the README has no line merging the shards' results"

# Every job reported once, every one ok, every output as the unsharded run's.
check_shards() {
  local folder=$work/$1
  (cd "$folder" && eval "$merge_line") || fail "$1: merging the results failed"
  local count unique bad
  count=$(jq -s 'length' "$folder/results.jsonl")
  unique=$(jq -s 'map(.id) | unique | length' "$folder/results.jsonl")
  bad=$(jq -c 'select(.status != "ok")' "$folder/results.jsonl")
  [[ $count == 16 && $unique == 16 ]] || fail "$1: $count results for $unique jobs, not 16 for 16"
  [[ -z $bad ]] || fail "$1: jobs failed: $bad"
  diff -r "$work/ref/out" "$folder/out" > /dev/null || fail "$1: outputs differ from the unsharded run's"
}

# Nothing of a run still running: no ranvelo-batch, no office.
check_nothing_running() {
  local left=
  for _ in $(seq 50); do
    left=$(for pid in $(ours); do tr '\0' ' ' 2> /dev/null < "/proc/$pid/cmdline" | grep -E "ranvelo-batch|soffice"; done || true)
    [[ -z $left ]] && return 0
    sleep 0.1
  done
  fail "$1: still running: $left"
}

# ---- Slurm --------------------------------------------------------------------
mkdir -p "$work/munge/private" "$work/ctld" "$work/slurmd" "$work/logs"
mungekey -c -k "$work/munge/private/munge.key"
chown -R munge:munge "$work/munge"
chmod 755 "$work/munge"
chmod 700 "$work/munge/private"
runuser -u munge -- munged -F --key-file="$work/munge/private/munge.key" --socket="$work/munge/munge.socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/private/munged.log" \
  --seed-file="$work/munge/private/munged.seed" 2> /dev/null &
daemons+=($!)
wait_for 50 test -S "$work/munge/munge.socket" || { fail "munged did not start"; exit 1; }

host=$(hostname -s)
cat > "$work/slurm.conf" << EOF
ClusterName=ranvelotest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/ctld
SlurmdSpoolDir=$work/slurmd
SlurmctldPidFile=$work/ctld/slurmctld.pid
SlurmdPidFile=$work/slurmd/slurmd.pid
SlurmctldLogFile=$work/ctld/slurmctld.log
SlurmdLogFile=$work/slurmd/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
ReturnToService=2
MinJobAge=600
KillWait=20
NodeName=ranvelotest1 NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=2048 State=UNKNOWN
PartitionName=ranvelo Nodes=ranvelotest1 Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -f "$SLURM_CONF" > "$work/ctld/out.txt" 2>&1 &
daemons+=($!)
slurmd -D -f "$SLURM_CONF" -N ranvelotest1 > "$work/slurmd/out.txt" 2>&1 &
daemons+=($!)
wait_for 150 bash -c 'sinfo -h -o %t 2> /dev/null | grep -q idle' || { fail "the Slurm node did not come up"; tail "$work"/ctld/*.log "$work"/slurmd/*.log; exit 1; }

script=$(readme_block "#!/bin/sh")
[[ $script == *"#SBATCH --array=1-"* ]] || fail "the README has no array script"
# The README's script, its shared folder the test's.
task_script() {
  printf '%s\n' "$script" | sed "s|/shared/readings|$work/$1|" > "$work/$1.sh"
}

shared slurm
task_script slurm
(cd "$work/slurm" && timeout 150 sbatch --wait --quiet -o "$work/logs/%A_%a.out" "$work/slurm.sh") || fail "the array job did not succeed"
check_shards slurm
check_nothing_running slurm

# One task cancelled while its job runs: reported failed by signal 15, its
# output never half written, no office left; the other task goes on.
shared cancel
seq 0 2000000 | awk '{ k = $1 % 290 + 1; print k "," k + 5 }' > "$work/cancel/many.txt"
for j in 1 2; do
  printf '{"id": "long-%d", "workbook": "data.csv", "first_data_row": 2, "range_column": 1, "value_column": 2, "sets_file": "many.txt", "to_text": "out/long-%d.csv"}\n' "$j" "$j"
done > "$work/cancel/jobs.jsonl"
task_script cancel
job=$(cd "$work/cancel" && sbatch --parsable --array=1-2 -o "$work/logs/%A_%a.out" "$work/cancel.sh")
office_of_task_1() {
  local pid
  for pid in $(pgrep -f -- "--shard 1/2" || true); do
    [[ $(readlink "/proc/$pid/cwd" 2> /dev/null) == "$work/cancel" ]] || continue
    pgrep -f soffice.bin -P "$(pgrep -P "$pid" | tr '\n' ',' | sed 's/,$//')" > /dev/null 2>&1 && return 0
  done
  return 1
}
if wait_for 600 office_of_task_1; then
  sleep 1
  scancel "${job}_1"
else
  fail "task 1's office never started"
fi
wait_for 600 bash -c "[[ -z \$(squeue -h -j $job 2> /dev/null) ]]" || fail "the cancelled array job did not end"
state=$(scontrol show job "${job}_1" | grep -o "JobState=[A-Z]*" || true)
[[ $state == JobState=CANCELLED ]] || fail "task 1 is recorded as $state, not cancelled"
code=$(scontrol show job "${job}_1" | grep -o 'ExitCode=[0-9:]*' || true)
[[ $code == ExitCode=143:0 ]] || fail "task 1's exit code is recorded as $code, not 143 (128 + SIGTERM)"
line=$(cat "$work/cancel/results-1.jsonl" 2> /dev/null || true)
[[ $(jq -r '.id + " " + .status' <<< "$line") == "long-1 failed" && $line == *"signal 15"* ]] \
  || fail "the cancelled task's job was not reported failed by signal 15: '$line'"
echo "cancelled task: $state, $code: $(jq -r .message <<< "$line" 2> /dev/null)"
[[ ! -e $work/cancel/out/long-1.csv ]] || fail "the cancelled job left an output"
[[ $(ls -A "$work/cancel/out") == long-2.csv ]] || fail "left in the output folder: $(ls -A "$work/cancel/out")"
[[ $(jq -r '.status' "$work/cancel/results-2.jsonl" 2> /dev/null) == ok ]] || fail "the other task's job did not succeed"
check_nothing_running cancel
[[ -z $(ls -A "$work/tmp") ]] || fail "left in TMPDIR: $(ls -A "$work/tmp")"

# A task one of whose jobs fails: exit code 1, recorded as failed, the job named.
shared failing
printf '{"id": "gone", "workbook": "gone.csv", "first_data_row": 2, "range_column": 1, "value_column": 2, "sets": [[1, 5]], "to_text": "out/gone.csv"}\n' \
  > "$work/failing/jobs.jsonl"
task_script failing
job=$(cd "$work/failing" && sbatch --parsable --array=1-1 -o "$work/logs/%A_%a.out" "$work/failing.sh")
wait_for 600 bash -c "[[ -z \$(squeue -h -j $job 2> /dev/null) ]]" || fail "the failing array job did not end"
recorded=$(scontrol show job "${job}_1" | grep -o -e "JobState=[A-Z]*" -e "ExitCode=[0-9:]*" | tr '\n' ' ')
[[ $recorded == "JobState=FAILED ExitCode=1:0 " ]] || fail "the failing task is recorded as '$recorded'"
[[ $(jq -r '.id + " " + .status' "$work/failing/results-1.jsonl" 2> /dev/null) == "gone failed" ]] \
  || fail "the failing task's results do not name its job"

# ---- GNU parallel over ssh ------------------------------------------------------
mkdir -p "$work/ssh" "$work/parallel-home"
chmod 700 "$work/ssh"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/id"
cp "$work/ssh/id.pub" "$work/ssh/authorized_keys"
port=$(free_port)
cat > "$work/ssh/sshd_config" << EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/ssh/host_key
PidFile $work/ssh/sshd.pid
AuthorizedKeysFile $work/ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
SetEnv PATH=$PATH TMPDIR=$TMPDIR LC_ALL=C.UTF-8
EOF
cat > "$work/ssh/config" << EOF
Host host1 host2 host3
  HostName 127.0.0.1
  Port $port
  User root
  IdentityFile $work/ssh/id
  IdentitiesOnly yes
  BatchMode yes
  UserKnownHostsFile $work/ssh/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
EOF
echo "[127.0.0.1]:$port $(cat "$work/ssh/host_key.pub")" > "$work/ssh/known_hosts"
if [[ ! -d /run/sshd ]]; then
  mkdir -m 755 /run/sshd
  made_run_sshd=1
fi
/usr/sbin/sshd -D -e -f "$work/ssh/sshd_config" 2> "$work/ssh/sshd.log" &
daemons+=($!)
ssh_answers() { ssh -F "$work/ssh/config" host1 true 2> /dev/null; }
wait_for 50 ssh_answers || { fail "sshd did not answer"; cat "$work/ssh/sshd.log"; exit 1; }

line=$(readme_block "parallel ")
[[ $line == *"--sshlogin host1,host2,host3"* ]] || fail "the README has no GNU parallel line"
shared parallel
(cd "$work/parallel" && PARALLEL_HOME=$work/parallel-home PARALLEL_SSH="ssh -F $work/ssh/config" \
  timeout 150 bash -c "${line//\/shared\/readings/$work/parallel}") || fail "GNU parallel's line did not succeed"
check_shards parallel
check_nothing_running parallel

# The whole run interrupted as Ctrl-C would (SIGINT to parallel and its ssh
# clients) while every host runs a job: each host's running job is reported
# failed by the signal, nothing is half written, no office is left anywhere.
shared pcancel
cp "$work/cancel/many.txt" "$work/pcancel/"
for j in 1 2 3; do
  printf '{"id": "long-%d", "workbook": "data.csv", "first_data_row": 2, "range_column": 1, "value_column": 2, "sets_file": "many.txt", "to_text": "out/long-%d.csv"}\n' "$j" "$j"
done > "$work/pcancel/jobs.jsonl"
offices_in() {
  local pid count=0
  for pid in $(pgrep -f -- "ranvelo-batch --jobs jobs.jsonl --shard" || true); do
    [[ $(readlink "/proc/$pid/cwd" 2> /dev/null) == "$work/$1" ]] || continue
    for worker in $(pgrep -P "$pid" || true); do
      pgrep -f soffice.bin -P "$worker" > /dev/null && count=$((count + 1))
    done
  done
  ((count >= $2))
}
(cd "$work/pcancel" && PARALLEL_HOME=$work/parallel-home PARALLEL_SSH="ssh -F $work/ssh/config" \
  exec setsid timeout 150 bash -c "${line//\/shared\/readings/$work/pcancel}") &
run=$!
if wait_for 600 offices_in pcancel 3; then
  sleep 1
  kill -INT -- -"$run" 2> /dev/null || true
else
  fail "GNU parallel's hosts never all ran an office"
fi
wait "$run" 2> /dev/null || true
check_nothing_running pcancel
# A host whose job had already finished reports it ok with its output whole.
# Where parallel's own SIGKILL (350 ms after its first SIGTERM) comes before
# the program has written its line, the job has no line, and its output is
# whole or not there at all, never half written: the retry recipe runs it
# again. Every other host reports its job failed and leaves no output.
interrupted=0
for j in 1 2 3; do
  result=$(cat "$work/pcancel/results-$j.jsonl" 2> /dev/null || true)
  status=$(jq -r '.id + " " + .status' <<< "$result" 2> /dev/null || true)
  if [[ $status == "long-$j ok" || ( -z $result && -e $work/pcancel/out/long-$j.csv ) ]]; then
    cmp -s "$work/pcancel/out/long-$j.csv" "$work/cancel/out/long-2.csv" || fail "host $j's finished job's output is not whole"
    rm -f "$work/pcancel/out/long-$j.csv"
  elif [[ -z $result ]]; then
    echo "host $j: killed by parallel before it reported; no output"
    interrupted=$((interrupted + 1))
  else
    [[ $status == "long-$j failed" && $result == *signal* ]] \
      || fail "host $j's job was not reported failed by the signal: '$result'"
    interrupted=$((interrupted + 1))
  fi
  echo "interrupted host $j: $(jq -r .message <<< "$result" 2> /dev/null)"
done
((interrupted > 0)) || fail "every host had finished before the interruption: nothing shown"
[[ -z $(ls -A "$work/pcancel/out") ]] || fail "left in the output folder: $(ls -A "$work/pcancel/out")"

[[ $(ls -la --time-style=full-iso ~/.ssh 2> /dev/null || echo none) == "$ssh_before" ]] || fail "~/.ssh was changed"
[[ -z $(ls -A "$work/tmp") ]] || fail "left in TMPDIR: $(ls -A "$work/tmp")"

if ((failures)); then
  echo "$failures failed"
  for f in "$work"/logs/*.out; do [[ -s $f ]] && { echo "== $f"; cat "$f"; }; done
  exit 1
fi
echo "cluster: Slurm's array and GNU parallel over ssh ran every job once, outputs as unsharded; a cancelled task reported its job"
