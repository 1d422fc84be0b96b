#pragma once

#include <functional>
#include <memory>

namespace orvanta {

class Toast;
class Toaster;

// The session's banners as every screen shows them: connecting (one banner, made once into its
// slot and reused with its text set again), still connecting (the same banner's text changed),
// offline, and failed (its tap dismisses it and retries). Main queue only.
namespace ConnectionBanners {

void showConnecting(Toaster& toaster, std::shared_ptr<Toast>& slot);
void showStillConnecting(const std::shared_ptr<Toast>& slot);
// The offline banner shown, or null when the toaster made none.
std::shared_ptr<Toast> showOffline(Toaster& toaster);
void hideOffline(Toaster& toaster);
// The toaster is held weakly by the tap; retry should hold its screen weakly too.
void showFailed(const std::shared_ptr<Toaster>& toaster, std::function<void()> retry);

}  // namespace ConnectionBanners

}  // namespace orvanta
