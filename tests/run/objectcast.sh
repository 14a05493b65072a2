# The object-cast run: globalSim.dat line 9 "OBJECT CAST" reads the surface decks, exports the
# surface model as baseObject.xml and ends at once with status 0; without the surface decks there
# is nothing to export and the run fails.
source "$(dirname "$0")/lib.sh"
procs=$1

cast_case() {
  enter_new_case
  printf 'FEM FALSE\nSurface TRUE 1\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\nx\nx\nx\nOBJECT CAST\n' \
    > globalSim.dat
  printf 'Intervals = 1\nSizes = 1e-9\nOutput = 1\n' > charge.call
}

# A square of two triangles: one of Kapton, one of aluminium, both on chassis 1.
cast_case
printf 'SEY 1\n' > environments.dat
printf 'Nodes\nid x y z k word\n1 0 0 0 1 a\n2 1 0 0 1 a\n3 0 1 0 1 a\n4 1 1 0 1 a\n' > nodes.dat
printf 'h1\nh2\nh3\n303 1 0 0 0 0 1 2 3\n303 1 0 0 0 0 2 4 3\n' > mesh.dat
{
  echo "Materials 2"
  for name in Kapton Aluminium; do
    echo "Material Name: $name"
    k=1
    for v in 3.5 1e-4 1e-15 7 2.1 0.15 71.2 0.6 312 1.77 0.455 140 2e-5 1e16 1420 0; do
      [[ $name == Aluminium && $k == 3 ]] && v=3.5e7
      echo "Value$k $v"
      k=$((k + 1))
    done
  done
} > materials_defined.dat
printf 'Kapton 1 -1 0 0\nAluminium 1 -1 0 0\n' > elements_materials.dat
printf 'a 1\nb 1\n' > elements_chassis.dat
run_plexa
status=$?
((status == 0)) || fail "exit status $status"
[[ -f baseObject.xml ]] || fail "no baseObject.xml"
expect_line baseObject.xml '<Mesh NElt="2" NNodes="4">'
expect_text baseObject.xml 'Kapton'
expect_text baseObject.xml 'Aluminium'
expect_line charge.out "Exiting..."
# Nothing beyond the export is set up.
[[ -f plexaSURF_results.dat ]] && fail "the surface host was set up"

cast_case
run_plexa
status=$?
((status != 0)) || fail "an object cast without surface decks ended with status 0"
[[ -f baseObject.xml ]] && fail "baseObject.xml written without surface decks"
finish
