"""baseObject.xml is well-formed XML that a reader takes as written: the escaped material name
comes back whole, the mesh block is there twice, and every material has its twenty properties."""
import sys
import xml.etree.ElementTree as ElementTree

root = ElementTree.parse(sys.argv[1]).getroot()
assert root.tag == "Assembly", root.tag
meshes = root.findall("./Primitive/Mesh") + root.findall("./Mesh")
assert len(meshes) == 2, len(meshes)
assert ElementTree.tostring(meshes[0]) == ElementTree.tostring(meshes[1])
names = [m.get("Name") for m in root.findall("MaterialProperties")]
assert names == ["Kapton", "A&B", "Rejected"], names
assert [e.get("Material") for e in meshes[0].iter("Element")] == ["Kapton", "A&B", "Kapton"]
for block in root.findall("MaterialProperties"):
    assert len(block.findall("Property")) == 20
    assert block.find("Property[@Index='2']").get("Name").startswith("Bulk Conductivity(ohms<sup>")
print("baseObject.xml parses")
