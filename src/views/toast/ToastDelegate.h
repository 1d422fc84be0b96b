#pragma once

namespace orvanta {

class Toast;

// Told when the user's drag of a toast has ended; the toaster then dismisses it.
class ToastDelegate {
public:
    virtual ~ToastDelegate() = default;
    virtual void toastUITranslationEnded(Toast& toast) = 0;
};

}  // namespace orvanta
