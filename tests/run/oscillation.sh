# A plasma oscillation in a coupled run: particle electrons displaced from their ions (by a density
# perturbation given in pic_initial.dat) oscillate about them at the plasma frequency, with the
# amplitude they started with; the step must neither feed nor starve the oscillation.
source "$(dirname "$0")/lib.sh"
procs=$1
source "$(dirname "$0")/plasmacube.sh"

# A slab of 10 x 2 x 2 mm (24 x 1 x 1 cells) between grounded walls at x = 0 and
# x = 10 mm, its four sides without a condition, every wall reflecting the particles. Electrons
# and protons of 3e12 m^-3 at 1e-4 eV, the electrons' density perturbed by 10 % as cos(pi x / L),
# which leaves the slab neutral as a whole. The plasma is near cold: its Debye length (0.04 mm) is
# a tenth of a cell, and the thermal part of the Bohm-Gross frequency,
# w^2 = wp^2 (1 + me / mp) + 3 k^2 kT / me, is 0.03 %: w = 9.774e7 rad/s, a period of 64.3 ns.
# Steps of 2.5 ns (w dt = 0.24, below the 0.4 of debye.sh), records every step, 140 of them: five
# periods and a half. The deck is the default one, on tetrahedra and on hexahedra: the particles'
# whole charge drives the oscillation. A field that took the charge screened over the Debye length
# below the element size (a quarter of it or less) would run it at a fraction of the frequency.
#
# The signal is the mean potential of the nodes of the slab's first half less that of its second
# half (any linear measure of the field oscillates at w in a cold plasma), fitted with
# exp(g t) (a cos(w t) + b sin(w t)). The frequency lies within 1 % of the Bohm-Gross one (the
# leapfrog's own sin(w dt / 2) = wp dt / 2 adds 0.25 %; the fit finds 1.005 of it on tetrahedra,
# 1.001 on hexahedra, which at 16 cells along the slab run at 0.98 of it) and the
# amplitude grows by less than 1 % over five periods (the fit finds it decaying by some 15 %, the
# phase mixing of the particles' noise). A push that blends the field with the one of the step
# before makes it grow by exp(wp^2 dt / 4 t): 3.7-fold in five periods.

# oscillating_slab KIND: the slab of tetrahedra or of the box-mesh generator's KIND, run.
oscillating_slab() {
  slab_case 24 0.01 0.002 1 "$1"
  {
    printf 'Intervals = 140\nSizes = 2.5e-9\nOutput = 1\nTolerance = 1e-10\n'
    printf 'Boundary 1 = 0\nBoundary 2 = 0\n'
    for b in 3 4 5 6; do echo "Boundary $b = Null"; done
    printf 'Source 1 = PIC_Source\nMaterial 1 = 1 0 0 0 0\nBody 1 = 1 1\n'
    printf 'PIC_Body 1 = Reflect 1 1 0 0\nPIC_Fixed_DT = 2.5e-9\nPIC_Max_Iterations = 10\n'
    printf 'Deterministic = True\n'
  } > charge.call
  printf '%s\n' 'PIC Grid 24 2 2' 'Environments 2 10000 0 0 0 0' 'Maxwellian electrons' \
    'Density 3e12' 'Temperature 1e-4' 'Species 1' 'Maxwellian ions' 'Density 3e12' \
    'Temperature 1e-4' 'Species 2 0 1 1' > environmentsP.dat
  # pic_initial.dat: per node its coordinates, six values, then density, momentum and temperature
  # of the electrons and of the protons.
  awk '{ n = 3e12 * (1 + 0.1 * cos(3.141592653589793 * $3 / 0.01))
         printf "%s %s %s 0 0 0 0 0 0 %.9e 0 0 0 1e-4 3e12 0 0 0 1e-4\n", $3, $4, $5, n }' \
    charge.pts > pic_initial.dat
  run_plexa
  status=$?
  ((status == 0)) || fail "$1: the oscillating slab exited with status $status"
}

w=$(awk 'BEGIN { e = 1.602176634e-19; n = 3e12; eps = 8.8541878128e-12; me = 9.1093837e-31
                 mp = 1.67262192e-27; k = 3.141592653589793 / 0.01
                 print sqrt(n * e * e / eps * (1 / me + 1 / mp) + 3 * k * k * 1e-4 * e / me) }')
# The signal, "t a" per record.
signal() {
  awk 'function flush() { if (c1 && c2) print t, s1 / c1 - s2 / c2 }
       /^Current time/ { flush(); t = $NF; s1 = s2 = c1 = c2 = 0 }
       /^[0-9]/ && NF >= 5 { x = $2 + 0
                             if (x < 0.005 - 1e-9) { s1 += $5; c1++ }
                             if (x > 0.005 + 1e-9) { s2 += $5; c2++ } }
       END { flush() }' femCHARGE_results.dat
}
# fit W: "w g amplitude" of the least-squares fit of the signal, w within 20 % of W and g within
# 0.1 W of 0.
fit() {
  awk -v w0="$1" '
    { t[NR] = $1; a[NR] = $2 }
    END {
      best = -1
      for (w = 0.8 * w0; w <= 1.2 * w0; w += 0.0005 * w0) {
        for (g = -0.1 * w0; g <= 0.1 * w0; g += 0.002 * w0) {
          cc = sc = ss = ac = as = aa = 0
          for (i = 1; i <= NR; ++i) {
            e = exp(g * t[i]); c = e * cos(w * t[i]); s = e * sin(w * t[i])
            cc += c * c; sc += s * c; ss += s * s; ac += a[i] * c; as += a[i] * s; aa += a[i] * a[i]
          }
          d = cc * ss - sc * sc; A = (ac * ss - as * sc) / d; B = (as * cc - ac * sc) / d
          r = aa - A * ac - B * as
          if (best < 0 || r < best) { best = r; bw = w; bg = g; bA = A; bB = B }
        }
      }
      printf "%.6e %.6e %.4e\n", bw, bg, sqrt(bA * bA + bB * bB)
    }'
}
while read -r kind; do
  oscillating_slab "$kind" < /dev/null
  records=$(signal | wc -l)
  ((records == 140)) || fail "$kind: the run left $records records of the field, not 140"
  read -r omega growth amplitude <<< "$(signal | fit "$w")"
  echo "$kind: plasma oscillation: w = $omega rad/s (Bohm-Gross $w), growth rate $growth 1/s," \
    "amplitude $amplitude V"
  within "$omega" "$w" 0.01 ||
    fail "$kind: the plasma oscillates at $omega rad/s, not within 1 % of the Bohm-Gross $w rad/s"
  awk -v g="$growth" -v w="$omega" \
    'BEGIN { exit !(exp(g * 5 * 2 * 3.141592653589793 / w) < 1.01) }' ||
    fail "$kind: the oscillation grows at $growth 1/s: by more than 1 % in five periods"
  awk -v a="$amplitude" 'BEGIN { exit !(a > 0.005) }' ||
    fail "$kind: the oscillation's amplitude is $amplitude V: the perturbation did not reach the" \
      "field"
done << 'CASES'
tet
hex
CASES

finish
