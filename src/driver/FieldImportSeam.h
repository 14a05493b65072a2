#pragma once
// Stand-in for the field solver's reader of imported time-harmonic field files, until that reader
// lands: it only opens the file, so that a file that does not open is reported and the record's
// status cleared ("Error opening " + name), as the reader itself does.

#include "fem/FieldImport.h"

void ReadFieldImportSeam(FieldImport& record);
