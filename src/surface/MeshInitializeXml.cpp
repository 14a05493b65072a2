// baseObject.xml: the surface model (nodes, triangles, material properties) as an XML assembly in
// the interchange format of an outside spacecraft-charging program.
//
// Every item stands on a line of its own, unindented. The mesh block is written twice with
// identical content, the first time inside the Primitive. Node coordinates are written in
// scientific notation with six decimals; the stream keeps that format from the first coordinate
// on, so every later real value (the property values too) takes it, while a model without nodes
// keeps the default format. A triangle is written as a four-corner element whose last corner
// repeats the third.

#include <array>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "surface/MeshInitialize.h"

namespace {

// Material names come from the user's deck: characters with a meaning in XML are escaped.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

constexpr std::array<long, 10> colours{255,     14323994, 13369548, 16776960, 10066431,
                                       3407871, 52224,    32768,    13741333, 72896};

void Transformation(std::ostream& out) {
  out << "<Transformation>\n"
      << "1.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 1.0\n"
      << "0.0 0.0 0.0\n"
      << "</Transformation>\n";
}

void MeshBlock(std::ostream& out, const ReadNew& r) {
  out << "<Mesh NElt=\"" << r.surfaceTables.surfaceTriangles.size() << "\" NNodes=\""
      << r.surfaceTables.surfaceNodes.size() << "\">\n"
      << "<Nodes>\n";
  for (std::size_t n = 0; n < r.surfaceTables.surfaceNodes.size(); ++n) {
    const Point3& p = r.surfaceTables.surfaceNodes[n];
    out << std::scientific << "<Node index=\"" << n << "\" x=\"" << p[0] << "\" y=\"" << p[1]
        << "\" z=\"" << p[2] << "\"/>\n";
  }
  out << "</Nodes>\n"
      << "<Elements>\n";
  for (std::size_t e = 0; e < r.surfaceTables.surfaceTriangles.size(); ++e) {
    const auto& corners = r.surfaceTables.surfaceTriangles[e];
    const SurfaceMaterial* material = e < r.surfaceTables.surfaceMaterials.size()
                                          ? r.surfaceTables.surfaceMaterials[e].get()
                                          : nullptr;
    out << "<Element Conductor=\"0\" InitialPotential=\"0.0\" Material=\""
        << (material ? Escaped(material->name) : std::string()) << "\" Node_0=\"" << corners[0] - 1
        << "\" Node_1=\"" << corners[1] - 1 << "\" Node_2=\"" << corners[2] - 1 << "\" Node_3=\""
        << corners[2] - 1 << "\" index=\"" << e << "\"/>\n";
  }
  out << "</Elements>\n"
      << "<Commands/>\n"
      << "</Mesh>\n";
}

template <typename Value>
void Property(std::ostream& out, int index, std::string_view name, const Value& value) {
  out << "<Property Index=\"" << index << "\" Name=\"" << name << "\" Value=\"" << value
      << "\"/>\n";
}

// The property names hold character references of their own and are written as they are.
void MaterialBlock(std::ostream& out, const SurfaceMaterial& m, std::size_t r) {
  out << "<MaterialProperties App=\"Nascap2K\" Color=\"" << colours[r % colours.size()]
      << "\" Name=\"" << Escaped(m.name) << "\">\n";
  Property(out, 0, "Dielectric Constant", m.dielectricConstant);
  Property(out, 1, "Thickness(m)", m.thickness);
  Property(out, 2, "Bulk Conductivity(ohms&lt;sup&gt;-1&lt;/sup&gt;m&lt;sup&gt;-1&lt;/sup&gt;)",
           m.bulkConductivity);
  Property(out, 3, "Atomic Number", m.atomicNumber);
  Property(out, 4, "Delta-Max", m.deltaMax);
  Property(out, 5, "E-Max(keV)", m.eMax);
  Property(out, 6, "Range 1(&amp;#197)", m.range1);
  Property(out, 7, "Exponent 1", m.exponent1);
  Property(out, 8, "Range 2(&amp;#197)", m.range2);
  Property(out, 9, "Exponent 2", m.exponent2);
  Property(out, 10, "Proton Yield", m.protonYield);
  // The property keeps the name its readers know; the value is the material file's, in keV.
  Property(out, 11, "Proton Max(eV)", m.protonMax);
  Property(out, 12, "Photoemission(A m&lt;sup&gt;-2&lt;/sup&gt;)", m.photoemission);
  Property(out, 13, "Surface Resistivity(ohms/square)", m.surfaceResistivity);
  Property(out, 14, "Atomic Weight(amu)", "0.1");
  Property(out, 15, "Density(kg m&lt;sup&gt;-3&lt;/sup&gt;)", m.density);
  Property(out, 16, "Not Used 1", 17);
  Property(out, 17, "Not Used 2", 18);
  Property(out, 18, "Rad. Cond.", "1.0e-18");
  Property(out, 19, "Transparency", 0);
  out << "</MaterialProperties>\n";
}

}  // namespace

void mesh_initialize::WriteBaseObjectXml(std::ostream& out) const {
  const ReadNew& r = *global_;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      << "<Assembly Name=\"unnamed\">\n"
      << "<Primitive Name=\"Primitive\">\n";
  Transformation(out);
  MeshBlock(out, r);
  out << "</Primitive>\n";
  Transformation(out);
  MeshBlock(out, r);
  for (std::size_t m = 0; m < materialList.size(); ++m) MaterialBlock(out, *materialList[m], m);
  out << "</Assembly>\n";
}

bool mesh_initialize::WriteBaseObjectXml() const {
  std::ofstream file("baseObject.xml");
  if (file) {
    WriteBaseObjectXml(file);
    file.close();
  }
  if (!file) {
    *logStream << '\n' << "Error writing baseObject.xml" << '\n';
    return false;
  }
  return true;
}
