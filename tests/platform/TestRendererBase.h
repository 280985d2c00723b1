#pragma once

// The common part of the test renderers: an input pin that follows format changes from the pin it
// is connected to, the list of subtypes the renderer was told to accept and the current type.

#include <mutex>
#include <vector>

#include "platform/dshow/Renderer.h"

// Takes a format change from the pin it is connected to, like a renderer that follows the source.
class FollowingRendererPin final : public CRendererInputPin {
public:
    FollowingRendererPin(CBaseRenderer* renderer, HRESULT* result)
        : CRendererInputPin(renderer, result, L"In")
    {
    }
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override
    {
        if (!IsConnected() || connector != GetConnected())
            return CRendererInputPin::ReceiveConnection(connector, type);
        const CMediaType changed(*type);
        if (CheckMediaType(&changed) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return SetMediaType(&changed);
    }
};

class TestRendererBase : public CBaseRenderer {
public:
    TestRendererBase(REFCLSID clsid, const char* objectName, std::vector<GUID> accepted)
        : CBaseRenderer(clsid, objectName, nullptr, &constructed_)
        , accepted_(std::move(accepted))
    {
    }

    CBasePin* GetPin(int n) override
    {
        if (n != 0)
            return nullptr;
        CAutoLock lock(&m_ObjectCreationLock);
        if (!m_pInputPin) {
            HRESULT hr = S_OK;
            m_pInputPin = new FollowingRendererPin(this, &hr);
        }
        return m_pInputPin;
    }
    HRESULT SetMediaType(const CMediaType* type) override
    {
        std::lock_guard lock(mutex_);
        current_ = *type;
        return S_OK;
    }

    CMediaType CurrentType()
    {
        std::lock_guard lock(mutex_);
        return current_;
    }

protected:
    // S_OK when the subtype of `type` is in the accepted list, else S_FALSE.
    HRESULT CheckListedSubtype(const CMediaType& type) const
    {
        for (const GUID& subtype : accepted_)
            if (*type.Subtype() == subtype)
                return S_OK;
        return S_FALSE;
    }
    bool HasSubtypeList() const { return !accepted_.empty(); }

    std::mutex mutex_; // guards current_ and what the derived renderer records while rendering
    CMediaType current_;

private:
    HRESULT constructed_ = S_OK;
    std::vector<GUID> accepted_;
};
