#!/bin/bash
# Load run: 12 headless clerks on one store, one killed (SIGKILL) every second and replaced, for
# DURATION seconds; on the server (a throwaway cluster) a restart in the middle. Then check,
# finish-orders twice and check again. Not a test: a longer fault run to be read by a person.
#   tests/load/kill_run.sh sqlite|pg DURATION [BINDIR]   (BINDIR defaults to build/bin)
set -u
kind=$1; dur=${2:-60}
src=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${3:-$src/build/bin}" && pwd)
export ASAN_OPTIONS=detect_leaks=0
dir=/tmp/oe-load-$kind; rm -rf $dir; mkdir -p $dir
srv=()
if [ $kind = pg ]; then
  $src/tools/pg/cluster.sh start $dir/pg >/dev/null
  ci=$(cat $dir/pg/conninfo)
  srv=(--server "$ci")
fi
$bin/orderentry-admin init --sample --data $dir/data "${srv[@]}" >/dev/null || exit 1
declare -A pids
seed=1; kills=0; restarts=0
start() { $bin/orderentry-clerk --data $dir/data "${srv[@]}" --orders 1000 --seed $seed >$dir/clerk-$seed.out 2>&1 & pids[$seed]=$!; seed=$((seed+1)); }
for i in $(seq 12); do start; done
t0=$(date +%s)
while [ $(( $(date +%s) - t0 )) -lt $dur ]; do
  sleep 1
  keys=(${!pids[@]}); k=${keys[$((RANDOM % ${#keys[@]}))]}
  kill -9 ${pids[$k]} 2>/dev/null && kills=$((kills+1)); wait ${pids[$k]} 2>/dev/null; unset pids[$k]
  start
  if [ $kind = pg ] && [ $restarts -eq 0 ] && [ $(( $(date +%s) - t0 )) -ge $((dur/2)) ]; then
    $src/tools/pg/cluster.sh restart $dir/pg && restarts=1
  fi
done
# The end of the day: the clerks still at work are stopped too (killed).
for k in ${!pids[@]}; do kill -9 ${pids[$k]} 2>/dev/null && kills=$((kills+1)); wait ${pids[$k]} 2>/dev/null; done
died=$(grep -L "orderentry-clerk: .* orders processed" $dir/clerk-*.out | wc -l)
$bin/orderentry-admin check --data $dir/data "${srv[@]}" >$dir/check1.out 2>&1; c1=$?
partly=$(grep -c "is partly processed" $dir/check1.out)
$bin/orderentry-admin finish-orders --data $dir/data "${srv[@]}" >$dir/finish.out 2>&1; f=$?
finished=$(grep -c ": finished (" $dir/finish.out)
$bin/orderentry-admin finish-orders --data $dir/data "${srv[@]}" >$dir/finish2.out 2>&1
$bin/orderentry-admin check --data $dir/data "${srv[@]}" >$dir/check2.out 2>&1; c2=$?
echo "$kind: clerks started $((seed-1)), kills $kills, restarts $restarts, clerk processes that ended otherwise $(grep -l "orderentry-clerk:" $dir/clerk-*.out | xargs -r grep -L "processed\|^$" | wc -l)"
grep -h "not processed yet\|orders\b" $dir/check2.out | head -3
echo "check before: exit $c1, partly processed found $partly; finish-orders: exit $f, finished $finished; second run: $(cat $dir/finish2.out | head -1)"
echo "check after: exit $c2"; grep "problem" $dir/check2.out | head -5
if [ $kind = pg ]; then $src/tools/pg/cluster.sh stop $dir/pg >/dev/null; fi
