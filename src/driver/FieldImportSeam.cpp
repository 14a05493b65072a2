/*
 * A file that opens returns at once and leaves the record untouched.
 */
#include "driver/FieldImportSeam.h"

#include <fstream>

#include "driver/Log.h"

void ReadFieldImportSeam(FieldImport& record) {
  std::ifstream file(record.name);
  if (file) return;
  *logStream << "Error opening " << record.name << '\n';
  record.status = 0;
}
