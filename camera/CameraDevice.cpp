#include "camera/CameraDevice.h"

#include <cstdlib>

namespace {

constexpr const char* NotWorkingName = "NOT WORKING!";
constexpr const char* UnknownName = "??";

} // namespace

CameraDevice::~CameraDevice()
{
    std::free(FramePalette);
}

int CameraDevice::GetWidth() const
{
    return 0;
}

int CameraDevice::GetHeight() const
{
    return 0;
}

int CameraDevice::GetBitsPerPixel() const
{
    return 0;
}

double CameraDevice::GetFrameRate(int) const
{
    return 0.0;
}

bool CameraDevice::Start()
{
    return false;
}

void CameraDevice::Stop(bool)
{
}

const char* CameraDevice::GetName() const
{
    return UnknownName;
}

unsigned char* CameraDevice::GetFrame(int*, IMediaSample**)
{
    return nullptr;
}

void CameraDevice::ReleaseFrame()
{
}

void CameraDevice::SelectVideoMode()
{
}

void CameraDevice::ShowProperties(HWND)
{
}

void CameraDevice::SetVideoMode(int, int, int, double)
{
}

int CameraDevice::GetLastFrameTime() const
{
    return 0;
}

void CameraDevice::SetFrameNotice(std::function<void()>)
{
}

bool CameraDevice::HasDecoder() const
{
    return false;
}

StreamFault CameraDevice::GetStreamFault() const
{
    return StreamFault::None;
}

NoCamera::NoCamera()
    : DeviceName(NotWorkingName)
{
}

NoCamera::NoCamera(const char* text)
    : DeviceName(std::string(NotWorkingName) + ' ')
{
    if (text)
        DeviceName += text;
}

NoCamera::~NoCamera() = default;

const char* NoCamera::GetName() const
{
    // The pointer stays valid until DeviceName is next assigned, for example by ResetName.
    return DeviceName.c_str();
}

unsigned char* NoCamera::GetFrame(int*, IMediaSample**)
{
    return nullptr;
}

void NoCamera::ResetName()
{
    DeviceName = NotWorkingName;
}
