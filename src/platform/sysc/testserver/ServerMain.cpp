// plexa-sysc-server SCRIPT [RECORD]: the scripted System Coupling test server. It prints
// "port N" on standard output as soon as it listens on 127.0.0.1, serves the script's
// participants, then writes what they sent to RECORD (standard output without one). The exit
// status is 0 when every participant followed the script to its disconnect, 1 when one did not,
// 2 when the script or the record file could not be used.

#include <fstream>
#include <iostream>
#include <string>

#include "platform/sysc/testserver/ScriptedServer.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: plexa-sysc-server SCRIPT [RECORD]" << std::endl;
    return 2;
  }
  std::ifstream file(argv[1]);
  if (!file) {
    std::cerr << "plexa-sysc-server: cannot open the script " << argv[1] << std::endl;
    return 2;
  }
  try {
    sysc::testing::ScriptedServer server(sysc::testing::ReadServerScript(file));
    std::cout << "port " << server.Port() << std::endl;
    const bool followed = server.Run();
    if (argc == 3) {
      std::ofstream record(argv[2]);
      server.WriteRecord(record);
      record.close();
      if (!record) {
        std::cerr << "plexa-sysc-server: cannot write the record " << argv[2] << std::endl;
        return 2;
      }
    } else {
      server.WriteRecord(std::cout);
    }
    return followed ? 0 : 1;
  } catch (const sysc::Error& error) {
    std::cerr << "plexa-sysc-server: " << error.what() << std::endl;
    return 2;
  }
}
