# The electron current the probe collects, from the flux file of a run of this case:
#
#   awk -f current.awk charge.pts charge.bnd picFLUX_results.dat
#
# One line per update ("update TIME CURRENT"), then the mean over the updates after the first
# `skip` (-v skip=N, 100 by default) with its standard error, against the orbit-limited current
# of the plasma the run samples. The standard error allows for the updates' correlation: the
# variance over n updates times the integrated autocorrelation time (1 + twice the sum of the
# autocorrelations up to the first that is not positive), divided by n. Each probe node's flux density (the electrons' column of the
# flux file: each particle that crosses a face adds its current over the face's area to each of
# the face's nodes) is taken over the mean area of the faces around the node.
#
# The orbit-limited current of a sphere of radius a at potential V in a collisionless plasma of
# density n whose electrons arrive isotropically with energies E of distribution f:
#   I = e n pi a^2 <v (1 + e V / E)>,
# for a Maxwellian e n 4 pi a^2 sqrt(kT / (2 pi m)) (1 + e V / kT). The particles sample the energy
# x = E / kT from the band of x e^-x above "PIC_Temp_Width" / e (0.1 by default): a threshold t
# uniform between that and 0.99 / e, then x uniform where x e^-x >= t. That distribution has fewer
# slow electrons than a Maxwellian, and slow electrons are the ones the probe focuses most: its
# orbit-limited current is 0.838 of the Maxwellian one at this bias. Both are printed.
function root(t, lo, hi, rising,    k, mid) {  # x e^-x = t between lo and hi
  for (k = 0; k < 200; ++k) {
    mid = 0.5 * (lo + hi)
    if ((mid * exp(-mid) < t) == rising) lo = mid; else hi = mid
  }
  return 0.5 * (lo + hi)
}
BEGIN {
  if (skip == "") skip = 100
  pi = 3.14159265358979; e = 1.602176634e-19; kB = 1.380649e-23; me = 9.1093837e-31
  n = 1e11; T = 1000; a = 1e-3; V = 4.5; width = 0.1
  kT = kB * T / e
  # <sqrt(x)> and <1 / sqrt(x)> of the sampler, over the thresholds (midpoint rule).
  lowT = width / exp(1); highT = 0.99 / exp(1); steps = 2000
  for (k = 0; k < steps; ++k) {
    t = lowT + (k + 0.5) * (highT - lowT) / steps
    x1 = root(t, 0, 1, 1); x2 = root(t, 1, 60, 0)
    A += 2 / 3 * (x2 ^ 1.5 - x1 ^ 1.5) / (x2 - x1) / steps
    B += 2 * (sqrt(x2) - sqrt(x1)) / (x2 - x1) / steps
  }
  maxwellian = e * n * 4 * pi * a * a * sqrt(kB * T / (2 * pi * me)) * (1 + V / kT)
  sampled = e * n * pi * a * a * sqrt(2 * kB * T / me) * (A + V / kT * B)
}
FILENAME == ARGV[1] { x[$1] = $3; y[$1] = $4; z[$1] = $5; next }
FILENAME == ARGV[2] {
  if ($2 != 2) next  # the probe's faces (boundary 2)
  p = $6; q = $7; r = $8
  ux = x[q] - x[p]; uy = y[q] - y[p]; uz = z[q] - z[p]
  vx = x[r] - x[p]; vy = y[r] - y[p]; vz = z[r] - z[p]
  cx = uy * vz - uz * vy; cy = uz * vx - ux * vz; cz = ux * vy - uy * vx
  area = 0.5 * sqrt(cx * cx + cy * cy + cz * cz)
  around[p] += area; around[q] += area; around[r] += area
  faces[p]++; faces[q]++; faces[r]++
  next
}
function take() {
  printf "update %s %.4e\n", time, I
  if (updates > skip) { s += I; m++; series[m] = I }
}
/^Current time:/ { if (updates) take(); updates++; time = $3; I = 0; next }
# Flux file nodes count from 0, the mesh files from 1.
$1 ~ /^[0-9]+$/ && NF == 7 && (($1 + 1) in faces) { I -= $6 * around[$1 + 1] / faces[$1 + 1] }
END {
  if (updates) take()
  printf "orbit-limited current: %.4e A for the sampled plasma, %.4e A for a Maxwellian\n", \
    sampled, maxwellian
  if (m < 2) { print "fewer than two updates after the first " skip; exit 1 }
  mean = s / m
  for (k = 1; k <= m; ++k) variance += (series[k] - mean) ^ 2 / (m - 1)
  tau = 1
  for (lag = 1; variance > 0 && lag < m / 4; ++lag) {
    c = 0
    for (k = 1; k + lag <= m; ++k) c += (series[k] - mean) * (series[k + lag] - mean)
    c /= (m - lag) * variance
    if (c <= 0) break
    tau += 2 * c
  }
  se = sqrt(variance * tau / m)
  printf "mean current over updates %d to %d: %.4e A +- %.4e, %.3f of the orbit-limited\n", \
    skip + 1, updates, mean, se, mean / sampled
}
