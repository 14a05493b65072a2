SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 1, 1, 1};
Mesh.MeshSizeMin = 1; Mesh.MeshSizeMax = 1;
Physical Surface(1) = {1, 2, 3, 4};
Physical Surface(2) = {5}; Physical Surface(3) = {6};
Physical Volume(1) = {1};
