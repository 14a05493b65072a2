// The thruster plume source: its deck and XML file read into the grid, the point sources every
// cell gives (position, intensity, speed and direction cone) and what it adds to the general
// particle source.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "G4GeneralParticleSource.hh"
#include "G4ParticleDefinition.hh"
#include "G4RunManager.hh"
#include "G4UImanager.hh"
#include "core/ReadNew.h"
#include "numerics/VectorGeometry.h"
#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"
#include "transport/PlumeSource.h"
#include "transport/PlumeState.h"

namespace {

// The value is about 3.6e-9 short of the full constant. The intensity check in the grid test holds
// to a relative 1e-12, so it passes only if the plume source uses the same shortened value.
constexpr double pi = 3.14159265;

// Turns a polar angle from +z and an azimuth from +x back into a unit vector. With theta = pi/2
// and phi = 0 it gives +x, with theta = 0 it gives +z.
std::array<double, 3> Named(double theta, double phi) {
  return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// Angles are compared through the vector they name, because on the z axis the azimuth is arbitrary
// and elsewhere it may differ by a whole turn. The lists hold 8 octant, 6 axis and 6 plane
// directions.
TEST(PlumeDirection, AnglesNameTheDirectionInEveryOctantAndOnTheAxes) {
  std::vector<std::array<double, 3>> directions;
  for (double x : {-1.0, 1.0}) {
    for (double y : {-2.0, 2.0}) {
      for (double z : {-3.0, 3.0}) directions.push_back({x, y, z});
    }
  }
  for (int a = 0; a < 3; ++a) {
    for (double sign : {-1.0, 1.0}) {
      std::array<double, 3> d{0.0, 0.0, 0.0};
      d[a] = sign * 4.0;
      directions.push_back(d);
      // In the planes between two axes, with a -0 where a velocity's +0 was turned around.
      std::array<double, 3> plane{-0.0, -0.0, -0.0};
      plane[a] = sign * 2.0;
      // The modulo wraps the neighbour of z to x. For a = 0 and sign = -1 the direction is {-2, 5,
      // -0}, so the third component keeps its negative zero.
      plane[(a + 1) % 3] = 5.0;
      directions.push_back(plane);
    }
  }
  for (const auto& d : directions) {
    const auto [theta, phi] = PlumeDirectionAngles(d);
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const std::array<double, 3> named = Named(theta, phi);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(named[a], d[a] / length, 1e-8) << d[0] << ' ' << d[1] << ' ' << d[2];
    }
    EXPECT_GE(theta, 0.0);
    // The margin is needed because a direction along -z may give the full value of pi, which is
    // slightly above the shortened constant.
    EXPECT_LE(theta, pi + 1e-8);
  }
  // A zero vector has no length to divide by, so the function must answer it with exact zeros and
  // not with NaN.
  EXPECT_EQ(PlumeDirectionAngles({0.0, 0.0, 0.0}), (std::array<double, 2>{0.0, 0.0}));
}

TEST(PlumeKineticEnergy, SlowIonsCarryHalfMvSquaredAndFastOnesGammaMinusOne) {
  const double rest = 131 * 931.5;  // [MeV] a xenon ion
  for (double speed : {1.0e3, 2.0e4, 4.0e4}) {
    const double beta = speed / 3e8;
    // (gamma - 1) / (beta^2 / 2) = 1 + 3/4 beta^2 + O(beta^4)
    const double ratio = PlumeKineticEnergy(beta, rest) / (0.5 * rest * beta * beta);
    // At 1e3 m/s, beta squared over two is about 5.6e-12. Forming gamma and subtracting 1 would
    // leave a relative rounding error near 1e-5, far outside this tolerance, so the formula must
    // avoid that cancellation.
    EXPECT_NEAR(ratio, 1.0 + 0.75 * beta * beta, 1e-12) << speed;
  }
  EXPECT_NEAR(PlumeKineticEnergy(0.6, rest), 0.25 * rest, 1e-9 * rest);  // gamma = 1.25
}

TEST(PlumeXmlText, NumbersOfOneValueLinesAndListLines) {
  std::ostringstream log;
  EXPECT_EQ(ParsePlumeNumber("   <double>2.5</double>", log), 2.5);
  // An empty line is answered with -1 and a message. The comparison of the whole log below also
  // shows that the valid number before it wrote nothing.
  EXPECT_EQ(ParsePlumeNumber("", log), -1.0);
  EXPECT_EQ(log.str(), "empty string\n");

  struct Case {
    std::string line;
    double previous;
    std::vector<double> list;
  };
  const std::vector<Case> cases = {
      {"<RadiiValues>0.1   0.2 0.3 </RadiiValues>", 9, {0.1, 0.2, 0.3}},
      {"<RadiiValues>0.1 0.2 0.3</RadiiValues>", 9, {0.1, 0.2}},  // glued: the last is lost
      {"<Density> 1 2 </Density>", 7, {7, 1, 2}},                 // the previous list's last
      {"", 7, {}},
      {"<Density></Density>", 7, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> list;
    double previous = c.previous;
    EXPECT_TRUE(ParsePlumeList(c.line, list, previous));
    EXPECT_EQ(list, c.list) << c.line;
  }
  std::vector<double> list;
  double previous = 0.0;
  // A value that is not finite makes the parser return false, while the empty lines and glued tags
  // above still count as success.
  EXPECT_FALSE(ParsePlumeList("<Density>1 nan </Density>", list, previous));
}

// A 2 x 2 grid at 0.5 and 1 m, polar angles 0.5 and 1 rad: the main beam in cells 0 and 2, the
// charge exchange in cell 3.
const char* gridXml =
    "<Plume>\n"
    "<EffectiveBeamIonCurrent>0.25</EffectiveBeamIonCurrent>\n"
    "<PlumeData>\n"
    "<RadiiValues>0.5 1.0 </RadiiValues>\n"
    "<ThetaValues>0.5 1.0 </ThetaValues>\n"
    "<MainBeam>\n"
    "<Density>1 0 2 -1 </Density>\n"
    "<Velocity>1000 0 20000 0 0 0 -3000 4000 15000 1 1 1 </Velocity>\n"
    "<ChargeExchange>\n"
    "<Density>0 0 0 3 </Density>\n"
    "<Velocity>0 0 0 0 0 0 0 0 0 500 -500 0 </Velocity>\n"
    "</PlumeData>\n"
    "</Plume>\n";

// The plume switch is process-wide and reading a bad deck can turn it off, so each test starts
// with it on and puts the earlier value back at the end.
class Plume : public testing::Test {
protected:
  void SetUp() override {
    saved_ = sim.plumeSimulation;
    sim.plumeSimulation = true;
  }
  void TearDown() override { sim.plumeSimulation = saved_; }

  static std::string Deck(const std::string& statistics = "40",
                          const std::string& origin = "1 2 3") {
    return "#xml\nplume.xml\n#\n#events\n" + statistics + "\n#\n#Z\n54\n#\n#A\n131\n#\n#E\n0\n#\n" +
           "#origin\n" + origin + "\n#\n#orientation\n0.3 1.1\n";
  }

  ScratchDirectory dir;
  LogCapture log;

private:
  bool saved_ = false;
};

TEST_F(Plume, GridCellsGiveTheirRecords) {
  // Both files must exist before the object is made, because the constructor reads them; the log
  // and the grid are checked straight after it.
  ScratchDirectory::Write("plume_spectrum.dat", Deck());
  ScratchDirectory::Write("plume.xml", gridXml);
  PlumeSource plume;
  EXPECT_TRUE(sim.plumeSimulation);
  EXPECT_TRUE(log.HasLine("Plume XML File: plume.xml"));
  EXPECT_TRUE(log.HasLine("Thruster Origin: 1 2 3"));
  EXPECT_TRUE(log.HasLine("Thruster Orientation: 0.3 1.1"));
  EXPECT_TRUE(log.HasLine("Ion Scale Factor: 0.25"));
  EXPECT_EQ(plumeStatistics, 40);
  EXPECT_EQ(plumeIonScale, 0.25);
  // The XML gives the radii in metres and the grid keeps them in millimetres, so 0.5 becomes 500.
  EXPECT_EQ(plume.radii, (std::vector<double>{500.0, 1000.0}));
  EXPECT_EQ(plume.restEnergy, 131 * 931.5);

  struct Expected {
    std::size_t cell;
    double density;
    std::array<double, 3> velocity;
  };
  // Cell 1 has density 0 in both populations and is absent. The main beam's -1 in cell 3 adds
  // nothing, so that cell carries the charge exchange density 3 and velocity alone.
  const std::vector<Expected> expected = {
      {0, 1, {1000, 0, 20000}}, {2, 2, {-3000, 4000, 15000}}, {3, 3, {500, -500, 0}}};
  const double o1 = 0.3, o2 = 1.1;
  std::srand(11);
  plume.BuildSourceRecords();
  // Three cells with a positive density give ten azimuth samples each. The size is asserted first
  // so that the loop cannot pass on an empty list.
  ASSERT_EQ(plume.sourceRecords.size(), 30u);
  std::vector<int> perCell(4, 0);
  for (const PlumeSourceRecord& record : plume.sourceRecords) {
    // Undo the thruster's turns: about z by -o2, then about y by -o1.
    Vector q = {record.position[0] - 1000, record.position[1] - 2000, record.position[2] - 3000};
    // The forward turns are y by o1, then z by o2, so the inverse takes them in the opposite order
    // with negative angles, after the origin of 1, 2, 3 m has been removed in millimetres.
    q = VecRotate(VecRotate(q, {0, 0, 1}, -o2), {0, 1, 0}, -o1);
    const double r = std::sqrt(VecNormSquared(q));
    const double theta = std::acos(q[2] / r);
    // Thresholds halfway between the grid values sort the samples, with the polar angle as the
    // fastest index: r = 1000 and theta = 1 give 2 + 1 = 3.
    const std::size_t cell = (r > 750 ? 2 : 0) + (theta > 0.75 ? 1 : 0);
    const double rCell = r > 750 ? 1000.0 : 500.0;
    const double thetaCell = theta > 0.75 ? 1.0 : 0.5;
    EXPECT_NEAR(r, rCell, 1e-9 * rCell);
    EXPECT_NEAR(theta, thetaCell, 1e-9);
    const Expected* e = nullptr;
    for (const Expected& candidate : expected) {
      if (candidate.cell == cell) e = &candidate;
    }
    // A record from an empty cell finds no match. The assertion ends the test before the null
    // pointer is used below.
    ASSERT_NE(e, nullptr) << "a record in cell " << cell;
    ++perCell[cell];
    // This is the spherical volume element r^2 dr sin(theta) dtheta dphi, with steps of 500 mm,
    // 0.5 rad and a tenth of a turn. Cell 0 gives about 1.88e7. The ion scale factor 0.25 is not
    // part of it.
    const double weight = rCell * rCell * 500 * std::sin(thetaCell) * 0.5 * (pi * 2 / 10);
    EXPECT_NEAR(record.intensity, weight * e->density, 1e-12 * record.intensity);
    // The cell's velocity turned with the sample's azimuth and then with the thruster.
    const double phi = std::atan2(q[1], q[0]);
    const Vector v = VecRotate(
        VecRotate(VecRotate({e->velocity[0], e->velocity[1], e->velocity[2]}, {0, 0, 1}, phi),
                  {0, 1, 0}, o1),
        {0, 0, 1}, o2);
    const double speed = std::sqrt(VecNormSquared(v));
    EXPECT_NEAR(record.beta, speed / 3e8, 1e-15);
    const std::array<double, 3> named = Named(record.theta, record.phi);
    // The sign is reversed because Geant4's angular distribution sends a particle against the
    // direction its angles name.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(named[a], -v[a] / speed, 1e-8);
  }
  EXPECT_EQ(perCell, (std::vector<int>{10, 0, 10, 10}));
}

TEST_F(Plume, SourcesJoinTheParticleSourceSilencedUntilTheirBeam) {
  ScratchDirectory::Write("plume_spectrum.dat", Deck());
  ScratchDirectory::Write("plume.xml", gridXml);
  PlumeSource plume;
  G4GeneralParticleSource gps;
  plume.particleSource = &gps;

  // The same seed is set before both builds, so AddSources draws the same azimuths and its sources
  // can be compared with the records copied here.
  std::srand(5);
  plume.BuildSourceRecords();
  const std::vector<PlumeSourceRecord> records = plume.sourceRecords;
  plume.sourceRecords.clear();
  std::srand(5);
  plume.AddSources();
  EXPECT_TRUE(plume.sourceRecords.empty());
  // One source exists by default and 30 are added. The loop below indexes up to 30, hence the
  // assertion.
  ASSERT_EQ(gps.GetNumberofSource(), 31);
  EXPECT_EQ(gps.GetSourceIntensity(0), 1.0);  // the deck's source is left alone
  for (int i = 1; i <= 30; ++i) {
    // The records join in reverse order.
    const PlumeSourceRecord& record = records[static_cast<std::size_t>(30 - i)];
    SCOPED_TRACE(i);
    EXPECT_EQ(gps.GetSourceIntensity(i), 1e-20);
    G4SingleParticleSource& source = *gps.GetSource(i);
    ASSERT_NE(source.GetParticleDefinition(), nullptr);
    EXPECT_EQ(source.GetParticleDefinition()->GetAtomicMass(), 131);
    EXPECT_EQ(source.GetPosDist()->GetCentreCoords().x(), record.position[0]);
    EXPECT_EQ(source.GetEneDist()->GetMonoEnergy(), PlumeKineticEnergy(record.beta, 131 * 931.5));
    const G4SPSAngDistribution& angles = *source.GetAngDist();
    EXPECT_EQ(angles.GetDistType(), "iso");
    // The polar range is a tenth of a turn wide, about 0.628 rad from edge to edge.
    EXPECT_NEAR(angles.GetMaxTheta() - angles.GetMinTheta(), 2 * pi / 10, 1e-12);
    const double phi = 0.5 * (angles.GetMinPhi() + angles.GetMaxPhi());
    EXPECT_GE(phi, 0.0);
    EXPECT_LE(phi, 2 * pi);
    // One turn is 2 x 3.14159265: the centre may differ from the record's azimuth by 7e-9.
    EXPECT_NEAR(std::cos(phi), std::cos(record.phi), 1e-8);
    // Sine and cosine together fix the azimuth while ignoring whole turns, which matters because
    // the source's centre is kept between 0 and 2 pi.
    EXPECT_NEAR(std::sin(phi), std::sin(record.phi), 1e-8);
  }

  G4RunManager manager;
  // Earlier commands are dropped so that the single entry counted below can come only from BeamOn.
  // Its 40 is the deck's event count.
  G4UImanager::GetUIpointer()->ClearAppliedCommands();
  plume.BeamOn();
  const auto& applied = G4UImanager::GetUIpointer()->GetAppliedCommands();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].command, "/run/beamOn 40");
  EXPECT_EQ(gps.GetSourceIntensity(30), 1e-20);
}

// Deck and XML files the plume cannot use: what is reported and what is left.
TEST_F(Plume, UnusableInputIsReported) {
  struct Case {
    const char* name;
    std::string deck;  // "" for no deck
    std::string xml;   // "" for no XML file
    bool plumeOn;
    std::size_t records;
    std::vector<std::string> logged;
  };
  const std::string head =
      "<PlumeData>\n<RadiiValues>0.5 </RadiiValues>\n<ThetaValues>0.5 </ThetaValues>\n";
  // Deck errors switch the plume off, while XML errors leave it on with whatever could be used. In
  // the glued case the 2 is lost and the remaining 1 fills the cell; in the scattered case only
  // the first bin has a density above zero. Both give ten records.
  const std::vector<Case> cases = {
      {"no deck", "", "", false, 0, {"Error opening plume_spectrum.dat"}},
      {"no events",
       Deck("0"),
       "",
       false,
       0,
       {"Error reading plume_spectrum.dat line 5: the plume needs 1 event or more"}},
      {"origin not finite",
       Deck("40", "1 2 nan"),
       "",
       false,
       0,
       {"Error reading plume_spectrum.dat line 17: \"nan\" is not finite"}},
      {"no XML file", Deck(), "", true, 0, {"Error: unable to open plume file"}},
      {"a tag on the last lines",
       Deck(),
       head + "<MainBeam>\n<Density>1 </Density>\n",
       true,
       0,
       {"plume file plume.xml line 4: <MainBeam> is not followed by its density and velocity "
        "lines; the population is left out"}},
      {"a cell list shorter than the grid",
       Deck(),
       head + "<MainBeam>\n<Density>1 </Density>\n<Velocity>1 2 </Velocity>\n</PlumeData>\n",
       true,
       0,
       {"plume file plume.xml: the main beam holds 1 densities and 2 velocity values for 1 cells; "
        "it adds no source"}},
      {"a glued closing tag",
       Deck(),
       head + "<MainBeam>\n<Density>1 2</Density>\n<Velocity>1 2 3 </Velocity>\n</PlumeData>\n",
       true,
       10,
       {"plume file plume.xml line 5: the value before the closing tag is not read"}},
      {"scattered bins",
       Deck(),
       head + "<ScatteredBinned>\n<double>9</double>\n"
              "<DensityVelocityPair>\n<Density>\n<double>2</double>\n<Velocity3D>\n"
              "<double>1</double>\n<double>0</double>\n<double>0</double>\n"
              "<DensityVelocityPair>\n<Density>\n<double>0</double>\n<Velocity3D>\n"
              "<double>1</double>\n<double>0</double>\n<double>0</double>\n</PlumeData>\n",
       true,
       10,
       {"problem in ScatterBin index"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the previous case must go, since an empty string means that the file is absent.
    // Removing a file that does not exist is no error.
    std::filesystem::remove("plume_spectrum.dat");
    std::filesystem::remove("plume.xml");
    if (!c.deck.empty()) ScratchDirectory::Write("plume_spectrum.dat", c.deck);
    if (!c.xml.empty()) ScratchDirectory::Write("plume.xml", c.xml);
    // An earlier case may have switched this off, which would hide whether the present constructor
    // did so.
    sim.plumeSimulation = true;
    log.Clear();
    PlumeSource plume;
    EXPECT_EQ(sim.plumeSimulation, c.plumeOn);
    for (const std::string& line : c.logged) EXPECT_TRUE(log.HasLine(line)) << log.str();
    // Building is called after a failed read too: with no usable grid it must return with an empty
    // list.
    plume.BuildSourceRecords();
    EXPECT_EQ(plume.sourceRecords.size(), c.records);
  }
}

}  // namespace
