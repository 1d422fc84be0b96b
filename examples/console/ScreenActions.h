#pragma once

#include "examples/console/ConsoleCommand.h"
#include "examples/console/ScreenRenderer.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Window;
}  // namespace platform::ui

namespace orvanta::console {

// What the person at the terminal does to the screens shown, done as a finger would on the
// view tree: tapping a drawn button or link, scrolling the message list, going through the
// composer's photo menu to the picker. Main thread.
class ScreenActions {
public:
    using Windows = std::vector<std::shared_ptr<platform::ui::Window>>;

    // False when the target has gone or does not take taps.
    static bool tap(const ScreenRenderer::Target& target);
    // False when no list is shown.
    static bool scroll(const Windows& windows, ConsoleCommand::Scroll direction);
    // Whether the tallest list shown shows its end (false when none is shown).
    static bool isScrolledToBottom(const Windows& windows);
    // Types the text into the composer and taps its Send button; false when no composer is shown
    // or it does not let the text be sent.
    static bool typeAndSend(const Windows& windows, const std::string& text);

    // One step on the way to sending a photo: picks the file when the photo picker is up (done),
    // else opens it from the photo menu, else (when openMenu) opens the menu from the composer's
    // camera button. Refused: the system refuses the photo library, so the screen opens no picker.
    enum class PhotoStep { picked, unreadable, openedPicker, openedMenu, unavailable, refused };
    // After the pick: taps Send on the photo's preview when it is up; false until then.
    static bool sendPickedPhoto(const Windows& windows);
    static PhotoStep advancePhoto(const Windows& windows, const std::filesystem::path& file, bool openMenu,
                                  std::string& error);

    // Which choice of the composer's photo menu a target is, if it is one.
    enum class PhotoChoice { none, photoLibrary, camera };
    static PhotoChoice photoChoice(const ScreenRenderer::Target& target);
    // Whether the system refuses the application its photo library (the screen then drops the
    // photo-library choice without a word).
    static bool photoLibraryRefused();
    // Cancels the photo picker when one is up and has come up; true when it did. The console picks
    // only for /photo: a terminal shows no photos to choose from.
    static bool cancelPicker(const Windows& windows);
};

}  // namespace orvanta::console
