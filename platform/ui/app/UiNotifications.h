#pragma once

// Names of the notifications the toolkit posts on the default notification centre, and
// the keys of their user information. The texts are the platform's own, which the
// library's observers use.
namespace platform::ui::notifications {

// Application life cycle.
inline constexpr const char* ApplicationDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationWillResignActive = "UIApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* ApplicationWillEnterForeground = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* ApplicationWillTerminate = "UIApplicationWillTerminateNotification";
inline constexpr const char* ApplicationDidReceiveMemoryWarning =
    "UIApplicationDidReceiveMemoryWarningNotification";

// Keyboard; the user information holds Rect values under the frame keys (screen
// coordinates) and a double under the duration key.
inline constexpr const char* KeyboardWillShow = "UIKeyboardWillShowNotification";
inline constexpr const char* KeyboardDidShow = "UIKeyboardDidShowNotification";
inline constexpr const char* KeyboardWillHide = "UIKeyboardWillHideNotification";
inline constexpr const char* KeyboardDidHide = "UIKeyboardDidHideNotification";
inline constexpr const char* KeyboardWillChangeFrame = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* KeyboardDidChangeFrame = "UIKeyboardDidChangeFrameNotification";
inline constexpr const char* KeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* KeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

// Text size, accessibility, device, menu.
inline constexpr const char* ContentSizeCategoryDidChange = "UIContentSizeCategoryDidChangeNotification";
inline constexpr const char* ContentSizeCategoryNewValueKey = "UIContentSizeCategoryNewValueKey";
inline constexpr const char* VoiceOverStatusDidChange = "UIAccessibilityVoiceOverStatusDidChangeNotification";
inline constexpr const char* DeviceOrientationDidChange = "UIDeviceOrientationDidChangeNotification";
inline constexpr const char* MenuControllerWillShowMenu = "UIMenuControllerWillShowMenuNotification";
inline constexpr const char* MenuControllerDidShowMenu = "UIMenuControllerDidShowMenuNotification";
inline constexpr const char* MenuControllerWillHideMenu = "UIMenuControllerWillHideMenuNotification";
inline constexpr const char* MenuControllerDidHideMenu = "UIMenuControllerDidHideMenuNotification";

// Windows.
inline constexpr const char* WindowDidBecomeKey = "UIWindowDidBecomeKeyNotification";
inline constexpr const char* WindowDidResignKey = "UIWindowDidResignKeyNotification";
inline constexpr const char* WindowDidBecomeVisible = "UIWindowDidBecomeVisibleNotification";
inline constexpr const char* WindowDidBecomeHidden = "UIWindowDidBecomeHiddenNotification";

// Text views.
inline constexpr const char* TextViewTextDidBeginEditing = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* TextViewTextDidChange = "UITextViewTextDidChangeNotification";
inline constexpr const char* TextViewTextDidEndEditing = "UITextViewTextDidEndEditingNotification";

}  // namespace platform::ui::notifications
