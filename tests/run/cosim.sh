# The example slab as a participant of the scripted coupling server (plexa-sysc-server, beside
# plexa): with the source off the field between the plates is the uniform 100 V over 10 mm, so
# every efield_out value the server reads is (0, 0, -1e4) V/m; the server's steps are exactly the
# steps run, each an output step; a server that declines at once gets no step; a variable the
# run does not have, or no port at all, ends it with a message and status 1.
source "$(dirname "$0")/lib.sh"
procs=$1
server="$(dirname "$plexa")/plexa-sysc-server"
[[ -x $server ]] || { echo "no coupling server beside $plexa"; exit 1; }

# coupled_case SCRIPT: a slab case with the source off and the field output switched on, and the
# server running SCRIPT for $procs participants in the background; the port is in $port.
coupled_case() {
  enter_new_case
  cp "$source_dir/examples/slab/"{charge.pts,charge.elmt,charge.bnd,charge.call,globalSim.dat} .
  sed -i 's/^Source 1 = .*/Source 1 = Analytic 0/' charge.call
  printf 'SyscVectorOut = True\nSyscScalarIn = True\nSyscScalarOut = True\n' >> charge.call
  printf 'participants %s\ntimeout 120\nregion slab\n%s' "$procs" "$1" > server.txt
  start_coupling_server "$server"
}

# run_coupled: plexa on $procs processes against the server; plexa's status in $status and the
# server's in $server_status.
run_coupled() {
  "$mpiexec" -n "$procs" "$plexa" --syscoupling --scport "$port" --scname plexa \
    > stdout.txt 2> stderr.txt
  status=$?
  wait "$server_pid"
  server_status=$?
}

# Three steps of 1 s, the field read after each.
coupled_case $'output efield_out vector\nstep 1\nstep 1\nstep 1\n'
run_coupled
((status == 0)) || fail "the coupled run exited with status $status"
((server_status == 0)) || fail "the server saw a fault: $(grep -h error record.txt server.err)"
updates=$(grep -cxF "***** Simulation Update ******" charge.out)
[[ $updates == 3 ]] || fail "$updates step reports instead of 3"
[[ $(grep -c "^Current time: " femCHARGE_results.dat) == 3 ]] \
  || fail "femCHARGE_results.dat has not one record per coupling step"
expect_line charge.out "initializeAnalysis() for System Coupling"
expect_line charge.out "Solver Output efield_out"
for ((p = 0; p < procs; ++p)); do
  expect_line record.txt "participant $p name plexa"
  expect_line record.txt "participant $p build Sytems Coupling for Plexa"
  expect_line record.txt "participant $p mesh slab nodes 891 elements 3840 tetrahedra 3840 hexahedra 0 connectivity 15360"
  expect_line record.txt "participant $p step 3 size 1"
  expect_line record.txt "participant $p declined 1"
  expect_line record.txt "participant $p disconnected"
  outputs=$(grep -c "^participant $p output [123] slab efield_out 2673 " record.txt)
  [[ $outputs == 3 ]] || fail "participant $p sent $outputs field outputs instead of 3"
done
# Every node's field is the plate field, to 1e-5 of it (the node fields of the solution carry
# about 1e-6).
awk '$3 == "output" {
       for (k = 8; k <= NF; ++k) {
         expected = ((k - 8) % 3 == 2) ? -1e4 : 0
         d = $k - expected; if (d < 0) d = -d
         if (d > 0.1) { print "value", k - 8, "of step", $4, "is", $k > "/dev/stderr"; exit 1 }
       }
     }' record.txt || fail "an efield_out value is not the plate field"

# A server that declines the first step: no step at all.
coupled_case ""
run_coupled
((status == 0)) || fail "the declined run exited with status $status"
((server_status == 0)) || fail "the server saw a fault in the declined run"
[[ $(grep -cxF "***** Simulation Update ******" charge.out) == 0 ]] \
  || fail "a step ran although the server declined"
expect_line charge.out "FEM Solver Exiting Correctly"

# Two particle species: density_in_1 is a row of the run, density_in_2 is not. The walls absorb:
# at this step size every particle leaves the slab by kilometres each step.
for variable in density_in_1 density_in_2; do
  coupled_case "input $variable scalar"$'\nfill density_in_1 1e12\nstep 1\n'
  printf 'Plume FALSE\nFull\nESD FALSE\nPIC TRUE\n' >> globalSim.dat
  printf 'PIC_Body 1 = Reflect 1 1 1 1\n' >> charge.call
  printf '%s\n' 'PIC Grid 10 10 10' 'Environments 2 10000 0 0 0 0' \
    'Maxwellian electrons' 'Density 1e6' 'Temperature 2' 'Species 1' \
    'Maxwellian ions' 'Density 1e6' 'Temperature 2' 'Species 2 1.0 1 1836' > environmentsP.dat
  run_coupled
  if [[ $variable == density_in_1 ]]; then
    ((status == 0)) || fail "the run with density_in_1 exited with status $status"
    ((server_status == 0)) || fail "the server saw a fault with density_in_1"
  else
    ((status == 1)) || fail "the run with density_in_2 exited with status $status, not 1"
    for out in charge.out stdout.txt; do
      expect_line "$out" "System Coupling Failed"
      expect_text "$out" "getInputScalarData error: unknown variable density_in_2 on region slab"
    done
    [[ $(grep -cxF "***** Simulation Update ******" charge.out) == 0 ]] \
      || fail "a step ran after the refused set-up"
  fi
done
# Without a server port the participant cannot be made: the run ends at start-up.
enter_new_case
"$mpiexec" -n "$procs" "$plexa" --syscoupling > stdout.txt 2> stderr.txt
status=$?
((status == 1)) || fail "a coupled run without a port exited with status $status, not 1"
for out in charge.out stdout.txt; do
  expect_line "$out" "System Coupling Failed"
  expect_text "$out" "no System Coupling server port: the port is a number from 1 to 65535, not 0"
done
# A peer that takes every connection and never answers: with "--sctimeout 1" each process gives up
# on the welcome after a second; the run names the silent server and ends with status 1 within a
# bounded time (the default wait is ten minutes).
enter_new_case
python3 - > peer.out << 'PY' &
import socket, sys, time
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
print("port", server.getsockname()[1], flush=True)
held = []
server.settimeout(1.0)
for _ in range(120):
    try:
        held.append(server.accept()[0])
    except socket.timeout:
        pass
PY
peer_pid=$!
port=
for _ in $(seq 100); do
  port=$(awk '$1 == "port" { print $2 }' peer.out 2> /dev/null)
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || fail "the silent peer did not start"
start=$SECONDS
timeout 60 "$mpiexec" -n "$procs" "$plexa" --syscoupling --scport "$port" --sctimeout 1 \
  > stdout.txt 2> stderr.txt
status=$?
kill "$peer_pid" 2> /dev/null
wait "$peer_pid" 2> /dev/null
((status == 1)) || fail "the run against a silent peer exited with status $status, not 1"
((SECONDS - start < 30)) || fail "the run waited $((SECONDS - start)) s for a silent peer"
expect_line charge.out "Timeout: 1 s"
expect_line charge.out "System Coupling Failed"
expect_text charge.out "no answer within 1 s while waiting for the server's welcome"
finish
