#include "run/Shutdown.h"

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

#include "core/Log.h"
#include "core/MeshSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/TransportSettings.h"
#include "fluid/femFluid.h"
#include "pic/picCharge.h"
#include "platform/sysc/SystemCoupling.h"
#include "run/ResultFiles.h"
#include "run/Setup.h"
#include "run/StepLoop.h"
#include "surface/SurfaceChargingDriver.h"
#include "transport/G4Control.h"

void RunShutdown(ReadNew& r) {
  if (r.femChargeOn) {
    resultFiles::CloseFemAndRadFiles(r);
    if (r.transportSettings.transportOn) {
      r.g4Control->WriteChargeSum();
      r.g4Control->ReleaseRunManager();
    }
  }
  // Without the field solver this is where a surface-charging run makes all its steps.
  if (r.surfaceChargingOn || !r.femChargeOn) {
    r.surfaceDriver->ResetCompletion();
    r.surfaceDriver->RunRemaining();
    r.surfaceDriver->Finish();
  }
  if (r.fluidOn) r.fluid->RunToEnd();
  // A result file that failed on closing is no correct exit.
  if (r.femChargeOn && !RunFailureNoted()) {
    for (std::ostream* out : {logStream, consoleStream}) {
      *out << '\n' << "FEM Solver Exiting Correctly" << '\n' << '\n';
      out->flush();
      if (logStream == consoleStream) break;
    }
    if (worldRank == rootRank && r.elmerOutput && r.meshSettings.adaptMesh) {
      resultFiles::WriteFinalFemResults(r);
    }
    resultFiles::CloseSpaceChargeFile(r);
  }
  if (r.picOn && IsComputeProcess()) r.pic->Finish();
  if (sysCouplingOn && systemCoupling) systemCoupling->disconnect();
}

void StopAfterFailure(ReadNew& r) {
  if (r.femChargeOn) {
    resultFiles::CloseFemAndRadFiles(r);
    resultFiles::CloseSpaceChargeFile(r);
  }
  if (sysCouplingOn && systemCoupling) systemCoupling->disconnect();
  // As at the end of a run: left to the end of the program, the toolkit would be torn down after
  // the objects it refers to.
  if (r.transportSettings.transportOn && r.g4Control) r.g4Control->ReleaseRunManager();
  WriteRunFailureBanner();
}

void WriteRunFailureBanner() {
  // The root's message, or where another process met the failure a pointer to its own report.
  const std::string& message = RunFailureMessage();
  WriteFailureBanner({"Run Stopped on a Failure",
                      message.empty() ? std::string_view("see the messages above") : message});
  WriteLogAndConsole("Exiting...");
}

void WriteFinalReport() {
  std::ostream& log = *logStream;
  log << logFrame << '\n' << "Total PIC Time " << totalPicTime << '\n' << logFrame << '\n' << '\n';
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - runStartTime).count();
  for (std::ostream* out : {logStream, consoleStream}) {
    *out << "Finished...total time is " << seconds << " seconds " << std::endl;
    if (logStream == consoleStream) break;
  }
}
