# Debye shielding in a coupled run: particle electrons and ions, both a "PIC_Source" of the field,
# screen a biased plate, and the potential falls off over the Debye length of both species; with
# the source cut, the same run keeps the vacuum profile.
source "$(dirname "$0")/lib.sh"
procs=$1
source "$(dirname "$0")/plasmacube.sh"

# A slab of 18 x 6 x 6 mm (18 x 2 x 2 cells of tetrahedra): the plate x = 0 at 0.5 V, the wall
# x = 18 mm grounded, the four sides without a condition (the field is one-dimensional) and all
# walls reflecting the particles. Electrons and ions of 3e12 m^-3 at 1 eV fill it; the ions weigh
# 25 electron masses (0.0136 proton masses), so that they settle within the run like the
# electrons (the static screening does not depend on the mass). Particle steps of 4 ns (plasma
# frequency times step 0.4), records every 40 ns: eight with the particles' charge, four without.
#
# The closed box keeps the particles of each species, so each settles to a Boltzmann density
# about its own mean: with the plate and the wall the same to both species the bulk floats near
# half the plate's potential, phi(x) = A + ((phi0 - A) sinh((L - x)/l) - A sinh(x/l)) / sinh(L/l),
# fitted for A and l. For particles whose energy has the distribution g(E), the screening is
# 1/l^2 = sum n e^2 <1/(2E)> / eps0 (the static response of a collisionless plasma); the particle
# model draws its energies, in units of kT, from its sampler of the shape x e^-x, for which
# <1/(2E)> = 1/(2 kT), half a Maxwellian's 1/kT. With both species at 1 eV that gives
# l = sqrt(eps0 kT / (n e^2)) = 4.292 mm (a Maxwellian plasma would give 3.035 mm; the electrons
# alone 6.07 mm). The fit of records 2 to 8 (80 to 320 ns, averaged) lies within 20 % of it: over
# 30 seeds it stands at 4.24 mm with a spread of 0.24 mm. Fewer records leave the fit short of it
# and noisier (records 2 to 4 give 3.98 +- 0.39 mm), as the ions are still settling. The runs
# draw from the fixed seed ("Deterministic = True"), so that a failure repeats.

# debye_slab SOURCE RECORDS [KIND]: the slab with "Source 1 = SOURCE", run for RECORDS records, of
# tetrahedra or of the box-mesh generator's KIND.
debye_slab() {
  # The plate and the wall are the ends: their edges hold their potentials.
  slab_case 18 0.018 0.006 2 "${3:-tet}"
  {
    printf 'Intervals = %s\nSizes = 4e-8\nOutput = 1\nTolerance = 1e-12\n' "$2"
    printf 'Boundary 1 = 0.5\nBoundary 2 = 0\n'
    for b in 3 4 5 6; do echo "Boundary $b = Null"; done
    printf 'Source 1 = %s\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n' "$1"
    printf 'PIC_Body 1 = Reflect 1 1 0 0\nPIC_Fixed_DT = 4e-9\nPIC_Max_Iterations = 10\n'
    printf 'Deterministic = True\n'
  } > charge.call
  printf '%s\n' 'PIC Grid 18 4 4' 'Environments 2 10000 0 0 0 0' 'Maxwellian electrons' \
    'Density 3e12' 'Temperature 1' 'Species 1' 'Maxwellian ions' 'Density 3e12' \
    'Temperature 1' 'Species 2 0 1 0.0136' > environmentsP.dat
  run_plexa
  status=$?
  ((status == 0)) || fail "the slab with 'Source 1 = $1' exited with status $status"
}

# profile: "x phi" lines, the potential at each x averaged over the nodes at that x and over
# records 2 onwards.
profile() {
  awk '/^Current time/ { k++ }
       k >= 2 && /^[0-9]/ && NF >= 5 { x = $2 + 0; s[x] += $5; c[x]++ }
       END { for (x in s) print x, s[x] / c[x] }' femCHARGE_results.dat | sort -g
}

# screening_fit: "l A rms" of the least-squares fit of the screened profile to the profile.
screening_fit() {
  profile | awk -v p0=0.5 -v L=0.018 '
    function sh(u) { return (exp(u) - exp(-u)) / 2 }
    { x[NR] = $1; v[NR] = $2 }
    END {
      best = -1
      for (l = 5e-4; l <= 0.2; l *= 1.02) {
        for (A = 0; A <= p0; A += p0 / 100) {
          e = 0
          for (i = 1; i <= NR; ++i) {
            d = v[i] - A - ((p0 - A) * sh((L - x[i]) / l) - A * sh(x[i] / l)) / sh(L / l)
            e += d * d
          }
          if (best < 0 || e < best) { best = e; bl = l; bA = A }
        }
      }
      printf "%.4e %.4f %.4e\n", bl, bA, sqrt(best / NR)
    }'
}

# With the particles' charge: the potential is screened, over the same length on a slab of
# hexahedra (18 x 2 x 2) as of tetrahedra. A hexahedral slab that hands the field half of the
# particles' charge screens over sqrt(2) times the length (some 6 mm). The hexahedra run on one
# process only, to keep the two-process run short.
while read -r kind; do
  [[ $kind == hex ]] && ((procs > 1)) && continue
  debye_slab PIC_Source 8 "$kind" < /dev/null
  [[ $kind == tet ]] && shielded=$(profile)
  read -r length bulk rms <<< "$(screening_fit)"
  echo "$kind: with the particles' charge: screening length $length m, bulk $bulk V, rms $rms V"
  within "$length" 4.292e-3 0.2 ||
    fail "$kind: the potential falls off over '$length' m, not the Debye length of 4.292e-3 m"
  awk -v r="$rms" 'BEGIN { exit !(r < 0.01) }' ||
    fail "$kind: the potential departs from the screened profile by $rms V (rms)"
done << 'CASES'
tet
hex
CASES

# Without it: the same run keeps the vacuum profile phi0 (1 - x / L) at every node, and the
# screened potential lies well below it on the plate's side and above it on the wall's.
debye_slab "Analytic 0" 4
vacuum=$(awk '{ d = $2 - 0.5 * (1 - $1 / 0.018); if (d < 0) d = -d; if (d > m) m = d }
              END { print m + 0 }' <<< "$(profile)")
awk -v m="$vacuum" 'BEGIN { exit !(m < 1e-5) }' ||
  fail "without the particles' charge the potential departs from the vacuum profile by $vacuum V"
apart=$(awk '{ d = $2 - 0.5 * (1 - $1 / 0.018); if ($1 > 0.0035 && $1 < 0.0055) s -= d
               if ($1 > 0.0125 && $1 < 0.0145) s += d }
             END { print s / 4 }' <<< "$shielded")
echo "the screened potential stands $apart V from the vacuum profile one Debye length from the ends"
awk -v a="$apart" 'BEGIN { exit !(a > 0.03) }' ||
  fail "the screened potential stands only '$apart' V from the vacuum profile"

finish
