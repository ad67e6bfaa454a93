/*
 * Runs one full engine refresh in a fixed order: options and state reset, administrator check,
 * drive table, acquisition, then history snapshots if asked.
 */
#include "frame/refresh_pipeline.h"

#include "platform/platform.h"

namespace hwscope {

int RunRefreshPipeline(CSMARTInfo& engine, const EngineOptions& options, bool recordHistory) {
  engine.SetOptions(options);
  engine.KeepLastReads();
  engine.InitVars();
  if (!platform::Current().IsAdministrator()) return HWSCOPE_E_NOT_ADMIN;
  const int built = engine.BuildDrivesInfo(0);
  if (built < 0) return built;
  const int result = engine.AcquireAll();
  // Snapshots are taken only when acquisition returned 0; RecordTECData's own result is ignored,
  // so the refresh result stays the acquisition's.
  if (result == 0 && recordHistory) {
    // A failed snapshot does not fail the refresh.
    for (int device = engine.GetSmartDeviceIDFirst(); device >= 0;
         device = engine.GetSmartDeviceIDNext())
      if (!engine.DeviceRecord(device).kept) engine.RecordTECData(device);  // nothing new read
  }
  return result;
}

}  // namespace hwscope
