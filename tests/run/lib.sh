# Helpers for whole-program tests. Each test script is called as
#   script <plexa> <mpiexec> <source-dir> [args...]
set -uo pipefail
plexa=$1
mpiexec=$2
source_dir=$3
shift 3

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A fresh case directory below the test's working directory.
new_case() {
  local dir
  dir=$(mktemp -d "$PWD/case.XXXXXX")
  echo "$dir"
}

# enter_new_case: a fresh case directory, entered and named in $dir.
enter_new_case() {
  dir=$(new_case)
  cd "$dir" || exit 1
}

# run_plexa: plexa on $procs processes in the current directory, its output in stdout.txt and
# stderr.txt; returns plexa's exit status.
run_plexa() {
  "$mpiexec" -n "$procs" "$plexa" > stdout.txt 2> stderr.txt
}

# expect_line FILE TEXT: TEXT is one whole line of FILE.
expect_line() {
  grep -qxF -- "$2" "$1" || fail "$1 has no line '$2'"
}

# expect_text FILE TEXT: TEXT appears in FILE.
expect_text() {
  grep -qF -- "$2" "$1" || fail "$1 does not contain '$2'"
}

# start_coupling_server SERVER: the scripted coupling server SERVER on server.txt in the
# background, recording into record.txt; its process in $server_pid and its port in $port.
start_coupling_server() {
  "$1" server.txt record.txt > server.out 2> server.err &
  server_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(awk '$1 == "port" { print $2 }' server.out 2> /dev/null)
    [[ -n $port ]] && break
    sleep 0.1
  done
  [[ -n $port ]] || fail "the coupling server did not start: $(cat server.err)"
}

# descendants PID: every process below PID (the launcher's helpers and the ranks).
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# reap_launcher PID: give the launcher PID ten seconds to end its ranks and itself, then kill -9
# it, and reap it.
reap_launcher() {
  for _ in $(seq 200); do
    kill -0 "$1" 2> /dev/null || break
    sleep 0.05
  done
  kill -9 "$1" 2> /dev/null
  wait "$1" 2> /dev/null
}

# stop_run PID: kill -9 every process below the launcher PID, then the launcher, and reap it.
stop_run() {
  local child
  for child in $(descendants "$1"); do kill -9 "$child" 2> /dev/null; done
  reap_launcher "$1"
}

# result_checksums [NAME...]: the md5 sums of the case's files, all but the log, the console
# output, the lock and the NAMEs (decks a re-run changes), for md5sum -c.
result_checksums() {
  local f
  for f in *; do
    [[ -f $f ]] || continue
    case " charge.out stdout.txt stderr.txt plexa.lock $* " in *" $f "*) continue ;; esac
    md5sum "$f"
  done
}

# unreadable FILE: FILE is there and cannot be read; the reason the run gives, in
# $unreadable_reason. Permission bits do not stop the superuser (tests may run as root): where
# FILE can still be read after chmod 000, it becomes a link to itself instead, which no one can
# open.
unreadable() {
  chmod 000 "$1"
  if cat "$1" > /dev/null 2>&1; then
    rm -f "$1"
    ln -s "$(basename "$1")" "$1"
    unreadable_reason="Too many levels of symbolic links"
  else
    unreadable_reason="Permission denied"
  fi
}

finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}

# box_mesh: the mesh files of a small generated box (2 x 2 x 2 hexahedra) in the current
# directory; PLEXA_BOXMESH names the generator.
# The generator runs once a script and later cases copy its files: each start of a program of the
# sanitizer build costs about a second, and the scripts of bad input make some fifty cases.
box_mesh() {
  if [[ -z ${box_mesh_dir:-} ]]; then
    box_mesh_dir=$(new_case)
    if ! "${PLEXA_BOXMESH:?the box-mesh generator is not set}" --kind hex --cells 2 2 2 \
      --out "$box_mesh_dir" > /dev/null; then
      box_mesh_dir=
      fail "the box mesh could not be written"
      return
    fi
  fi
  cp "$box_mesh_dir"/* . || fail "the box mesh could not be copied"
}

# box_deck: appends to charge.call the lines the box mesh needs: its six boundaries, one source,
# one material and the body of its volume.
box_deck() {
  {
    for b in 1 2 3 4 5 6; do echo "Boundary $b = 0"; done
    printf 'Source 1 = Analytic 0\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
  } >> charge.call
}

# fluid_global_sim [FEM flag]: globalSim.dat of a field-solver run with the fluid model on; the
# argument (ELMER_OUT, say) follows "FEM TRUE" on line 1.
fluid_global_sim() {
  printf 'FEM TRUE %s\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nPlume FALSE\n' \
    "${1:-}" > globalSim.dat
  printf 'Neighbor none\nESD FALSE\nModels fluid TRUE\n' >> globalSim.dat
}

# two_gas_fluid_deck: charge.call of the box with two neutral gases at rest, 1 eV, 1e12 m^-3
# each, hydrogen atoms (component 1) and argon atoms (component 2), as a "Fluid_Source" of the
# box's volume, fluid steps of 1200 s.
two_gas_fluid_deck() {
  printf 'Intervals = 3\nSizes = 1000\nOutput = 1\n' > charge.call
  box_deck
  sed -i 's/^Body 1 = 1 1$/Body 1 = 1 1 2/' charge.call
  cat >> charge.call << 'DECK'
Source 2 = Fluid_Source
FluidComps = 2
1 Fluid_Particle_Mass = 1.6726e-27
2 Fluid_Particle_Mass = 6.6335e-26
InitTemp 1 = 11604.5
InitDens 1 = 1.6726e-15
InitDens 2 = 6.6335e-14
InitVx 1 = 0
InitVy 1 = 0
InitVz 1 = 0
1 Fluid_Body 1 = 1 1 1 1 1
2 Fluid_Body 1 = 1 2 1 1 1
1 Fluid Material 1 = 1e-5 1e-6
2 Fluid Material 1 = 1e-5 1e-6
FluidInter = 2
FluidStep = 1200
FluidOut = 1
DECK
}

# material_block NAME TRIBO VALUE1 ... VALUE16: one material of materials_defined.dat, its 16
# values and its "Tribo" line (none when TRIBO is empty).
material_block() {
  local name=$1 tribo=$2 k=1 v
  shift 2
  echo "Material Name: $name"
  for v in "$@"; do
    echo "Value$k $v"
    k=$((k + 1))
  done
  [[ -z $tribo ]] || echo "Tribo $tribo"
}

# kapton_aluminium_materials: materials_defined.dat of the surface-charging runs: Kapton, charged
# by a constant 1e-7 A/m^2 ("Tribo"), and aluminium.
kapton_aluminium_materials() {
  echo "Materials 2"
  material_block Kapton 1e-7 3.5 1e-4 1e-13 7 2.1 0.15 71.2 0.6 312 1.77 0.455 140 0 1e16 1420 0
  material_block Aluminium "" 1 1e-4 3.5e7 13 0.97 0.3 71.2 0.6 312 1.77 0.455 140 0 1e16 2700 0
} > materials_defined.dat

# unit_cube_surface: the surface-charging files of a unit cube of 12 triangles, two per face and
# outward, the top face (z = 1) Kapton and the rest aluminium, all on chassis 1: nodes.dat,
# mesh.dat, materials_defined.dat, elements_materials.dat and elements_chassis.dat.
unit_cube_surface() {
  local n=1 x y z t k
  {
    printf 'Nodes\nid x y z k word\n'
    for z in 0 1; do for y in 0 1; do for x in 0 1; do
      echo "$n $x $y $z 1 a"
      n=$((n + 1))
    done; done; done
  } > nodes.dat
  {
    printf 'h1\nh2\nh3\n'
    for t in "5 6 8" "5 8 7" "1 3 4" "1 4 2" "1 2 6" "1 6 5" "3 7 8" "3 8 4" "1 5 7" "1 7 3" \
      "2 4 8" "2 8 6"; do
      echo "303 1 0 0 0 0 $t"
    done
  } > mesh.dat
  kapton_aluminium_materials
  printf 'Kapton 0 1 0 0\nKapton 0 1 0 0\n' > elements_materials.dat
  for k in $(seq 10); do echo "Aluminium 0 1 0 0"; done >> elements_materials.dat
  for k in $(seq 12); do echo "e 1"; done > elements_chassis.dat
}
