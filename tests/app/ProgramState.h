#pragma once

// The program-wide state a test of the program's windows sets up around itself: a configuration
// store in a temporary home and no camera device open; at the end the processing context's tools
// and threshold are let go, the devices released and the store deleted. Declare it after the
// test's synthetic camera registrations, so the devices go before the cameras do.

#include <wx/fileconf.h>

#include "app/Configuration.h"
#include "camera/CameraDriver.h"
#include "camera/CameraTool.h"
#include "support/TempFile.h"

class ProgramState {
public:
    ProgramState()
    {
        wxConfigBase::Set(MakeConfigStore(ConfigFilePath(home_.Path())).release());
        CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
    }
    ~ProgramState()
    {
        CamRtExec& exec = GlobalCamRtExec();
        exec.Tool1.Device = exec.Tool2.Device = nullptr;
        exec.ThresholdRef = nullptr;
        CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
        delete wxConfigBase::Set(nullptr);
    }
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

private:
    TempDir home_;
};
