#include "examples/console/ScreenActions.h"

#include "platform/media/ImageCodec.h"
#include "platform/media/Permissions.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/text/Utf16.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "platform/ui/views/View.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <functional>
#include <map>

namespace orvanta::console {

namespace {

using platform::ui::View;

// The titles the photo menu gives its choices.
constexpr const char* PhotoLibraryTitle = "Photo library";
constexpr const char* CameraTitle = "Camera";

bool isShown(const View& view) {
    for (const View* v = &view; v; v = v->superview().get()) {
        if (v->isHidden() || v->alpha() < 0.01) return false;
    }
    return view.window() != nullptr;
}

void visit(const std::shared_ptr<View>& view, const std::function<void(const std::shared_ptr<View>&)>& each) {
    each(view);
    for (const auto& subview : view->subviews()) visit(subview, each);
}

// Of the views given, the one whose centre on the screen is nearest to the view's.
template <typename T>
std::shared_ptr<T> nearestTo(const View& view, const std::vector<std::shared_ptr<T>>& candidates) {
    const auto at = view.convertRectTo(view.bounds(), nullptr).center();
    std::shared_ptr<T> nearest;
    double distance = 0;
    for (const auto& candidate : candidates) {
        const auto b = candidate->convertRectTo(candidate->bounds(), nullptr).center();
        const double d = std::hypot(at.x - b.x, at.y - b.y);
        if (!nearest || d < distance) {
            nearest = candidate;
            distance = d;
        }
    }
    return nearest;
}

std::vector<std::shared_ptr<View>> shownViews(const ScreenActions::Windows& windows,
                                              const std::function<bool(const View&)>& predicate) {
    std::vector<std::shared_ptr<View>> found;
    for (const auto& window : windows) {
        if (!window || window->isHidden()) continue;
        visit(window, [&](const std::shared_ptr<View>& view) {
            if (predicate(*view) && isShown(*view)) found.push_back(view);
        });
    }
    return found;
}

std::vector<std::shared_ptr<platform::ui::Button>> buttonsIn(const View& root) {
    std::vector<std::shared_ptr<platform::ui::Button>> out;
    for (const auto& view : root.descendants([](const View& v) { return dynamic_cast<const platform::ui::Button*>(&v) != nullptr; })) {
        auto button = std::dynamic_pointer_cast<platform::ui::Button>(view);
        if (isShown(*button)) out.push_back(button);
    }
    return out;
}

double screenX(const View& view) { return view.convertRectTo(view.bounds(), nullptr).midX(); }

std::shared_ptr<View> composer(const ScreenActions::Windows& windows) {
    // Under a screen presented on top it is not drawn, so not used either.
    if (ScreenRenderer::composerIsCovered()) return nullptr;
    const auto found = shownViews(windows, [](const View& v) { return v.typeName() == "InputTextView"; });
    return found.empty() ? nullptr : found.back();
}

std::shared_ptr<platform::ui::ImagePickerController> presentedPicker(const std::shared_ptr<platform::ui::ViewController>& controller) {
    if (!controller) return nullptr;
    if (auto picker = std::dynamic_pointer_cast<platform::ui::ImagePickerController>(controller)) return picker;
    if (auto found = presentedPicker(controller->presentedViewController())) return found;
    for (const auto& child : controller->children()) {
        if (auto found = presentedPicker(child)) return found;
    }
    return nullptr;
}

}  // namespace

bool ScreenActions::tap(const ScreenRenderer::Target& target) {
    const auto view = target.view.lock();
    if (!view || !isShown(*view)) return false;
    if (target.kind == ScreenRenderer::Target::Kind::link) {
        auto label = std::dynamic_pointer_cast<platform::ui::AttributedLabel>(view);
        if (!label || target.linkIndex >= label->links().size()) return false;
        // What a tap on the link does, whichever recognizer the row has on top.
        label->selectLink(label->links()[target.linkIndex]);
        return true;
    }
    if (target.kind == ScreenRenderer::Target::Kind::mark) {
        auto window = view->window();
        if (!window) return false;
        // A finger on the mark where it is drawn, or on its view's middle: the window finds what
        // answers a touch there, when that is the mark's view.
        const auto reaches = [&](const platform::ui::Point& point) {
            const auto hit = window->hitTest(point);
            return hit && (hit == view || hit->isDescendant(view.get()));
        };
        const auto middle = view->convertRectTo(view->bounds(), nullptr).center();
        for (const auto& point : {target.drawnAt.value_or(middle), middle}) {
            if (!reaches(point)) continue;
            window->tap(point);
            return true;
        }
        // Drawn over the part of a photo in view while the list cuts the state image it stands
        // for: no touch on the screen reaches that, so the mark's tap goes to it directly.
        for (const auto& recognizer : view->gestureRecognizers()) {
            auto tap = std::dynamic_pointer_cast<platform::ui::TapGestureRecognizer>(recognizer);
            if (!tap || !tap->isEnabled()) continue;
            tap->simulateTap(view->bounds().center());
            return true;
        }
        return false;
    }
    auto control = std::dynamic_pointer_cast<platform::ui::Control>(view);
    return control && control->simulateTap();
}

namespace {

// The last screen presented over a shown window's root or its children, when one is.
std::shared_ptr<platform::ui::ViewController> lastPresented(const std::shared_ptr<platform::ui::Window>& window) {
    std::shared_ptr<platform::ui::ViewController> top;
    if (!window || window->isHidden() || !window->rootViewController()) return top;
    std::vector<std::shared_ptr<platform::ui::ViewController>> pending{window->rootViewController()};
    while (!pending.empty()) {
        auto controller = pending.back();
        pending.pop_back();
        if (auto presented = controller->presentedViewController()) {
            top = presented;
            pending.push_back(presented);
        }
        for (const auto& child : controller->children()) pending.push_back(child);
    }
    return top;
}

// The screen presented on top of a window's root (the photo viewer), when one is.
std::shared_ptr<platform::ui::ViewController> presentedOnTop(const ScreenActions::Windows& windows) {
    std::shared_ptr<platform::ui::ViewController> top;
    for (const auto& window : windows) {
        if (auto presented = lastPresented(window)) top = std::move(presented);
    }
    return top;
}

// The tallest list shown is the conversation's; while a screen is presented on top, the tallest
// of its own (the photo viewer's).
std::shared_ptr<platform::ui::ScrollView> mainList(const ScreenActions::Windows& windows) {
    auto lists = shownViews(windows, [](const View& v) { return dynamic_cast<const platform::ui::ScrollView*>(&v) != nullptr; });
    if (const auto top = presentedOnTop(windows); top && top->isViewLoaded()) {
        const auto screen = top->view();
        std::erase_if(lists, [&screen](const auto& list) { return !list->isDescendant(screen.get()); });
    }
    if (lists.empty()) return nullptr;
    return std::dynamic_pointer_cast<platform::ui::ScrollView>(*std::max_element(
        lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a->bounds().height() < b->bounds().height(); }));
}

}  // namespace

bool ScreenActions::isScrolledToBottom(const Windows& windows) {
    const auto list = mainList(windows);
    if (!list) return false;
    const auto inset = list->adjustedContentInset();
    const double bottom = std::max(-inset.top, list->contentSize().height + inset.bottom - list->bounds().height());
    return list->contentOffset().y >= bottom - 1.0;
}

bool ScreenActions::scroll(const Windows& windows, ConsoleCommand::Scroll direction) {
    auto list = mainList(windows);
    if (!list) return false;
    const double page = list->bounds().height() * 0.8;
    const auto inset = list->adjustedContentInset();
    const double top = -inset.top;
    const auto bottom = [&] { return std::max(top, list->contentSize().height + inset.bottom - list->bounds().height()); };
    double y = list->contentOffset().y;
    switch (direction) {
        case ConsoleCommand::Scroll::up: y -= page; break;
        case ConsoleCommand::Scroll::down: y += page; break;
        case ConsoleCommand::Scroll::bottom: y = bottom(); break;
    }
    list->setContentOffset({list->contentOffset().x, std::clamp(y, top, bottom())}, false);
    // A list's rows not measured yet count by their estimates: the end moves as the rows brought
    // into view are measured, and the list follows it there.
    for (int pass = 0; direction == ConsoleCommand::Scroll::bottom && pass < 8; ++pass) {
        list->layoutIfNeeded();
        if (list->contentOffset().y >= bottom() - 0.5) break;
        list->setContentOffset({list->contentOffset().x, bottom()}, false);
    }
    return true;
}

bool ScreenActions::typeAndSend(const Windows& windows, const std::string& text) {
    const auto box = composer(windows);
    if (!box) return false;
    const auto fields = box->descendantsOfType<platform::ui::TextView>();
    auto buttons = buttonsIn(*box);
    if (fields.empty() || buttons.empty()) return false;
    // Send is the composer's trailing button.
    const auto send = *std::max_element(buttons.begin(), buttons.end(),
                                        [](const auto& a, const auto& b) { return screenX(*a) < screenX(*b); });
    const auto& field = fields.front();
    // Keys go through the field's delegate, which lets Send be tapped once there is a text.
    field->setText("");
    if (!field->insertText(text) || !send->isEnabled()) {
        // Taken back as a person takes it back, through the field's delegate: the composer shows
        // its hint again.
        if (!field->replace({0, platform::ui::utf16::length(field->text())}, "")) field->setText("");
        return false;
    }
    return send->simulateTap();
}

bool ScreenActions::sendPickedPhoto(const Windows& windows) {
    for (const auto& window : windows) {
        // The preview is presented over the conversation: the last controller presented.
        const auto top = lastPresented(window);
        // Tapped while it still comes up, it would leave the conversation covered.
        if (!top || top->isBeingPresented() || top->isBeingDismissed() || std::dynamic_pointer_cast<platform::ui::ImagePickerController>(top)) continue;
        // Its trailing bar item is Send.
        if (auto send = top->navigationItem().rightBarButtonItem(); send && send->press()) return true;
    }
    return false;
}

ScreenActions::PhotoStep ScreenActions::advancePhoto(const Windows& windows, const std::filesystem::path& file,
                                                     bool openMenu, std::string& error) {
    for (const auto& window : windows) {
        if (!window || window->isHidden()) continue;
        auto picker = presentedPicker(window->rootViewController());
        if (!picker) continue;
        // A pick while it is still coming up would be answered with a dismissal the screen refuses.
        if (picker->isBeingPresented()) return PhotoStep::openedPicker;
        const auto decoded = platform::media::ImageCodec::decodeFile(file);
        if (!decoded.ok()) {
            error = "cannot read a picture from " + file.string();
            picker->simulateCancel();
            return PhotoStep::unreadable;
        }
        picker->simulatePick({{platform::ui::ImagePickerInfoKey::originalImage, std::any(decoded.image)},
                              {platform::ui::ImagePickerInfoKey::mediaType, std::any(std::string("public.image"))},
                              {platform::ui::ImagePickerInfoKey::imageURL, std::any(file.string())}});
        return PhotoStep::picked;
    }
    // The screen would drop the choice: no picker comes.
    if (photoLibraryRefused()) {
        error = "access to the photo library was refused";
        return PhotoStep::refused;
    }
    // The photo menu is open: its photo-library button sits beside its title.
    const auto titles = shownViews(windows, [](const View& v) {
        const auto* label = dynamic_cast<const platform::ui::Label*>(&v);
        return label && label->dumpText() == PhotoLibraryTitle;
    });
    if (!titles.empty()) {
        const auto& title = titles.front();
        const auto nearest = nearestTo(*title, buttonsIn(*title->superview()));
        if (nearest && nearest->simulateTap()) return PhotoStep::openedPicker;
    }
    // The composer's camera button: its leading button.
    if (const auto box = openMenu ? composer(windows) : nullptr) {
        auto buttons = buttonsIn(*box);
        std::sort(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) { return screenX(*a) < screenX(*b); });
        // Photo sharing off: the camera button has no room.
        if (buttons.size() >= 2 && buttons.front()->bounds().width() > 0 && buttons.front()->isUserInteractionEnabled() &&
            buttons.front()->simulateTap()) {
            return PhotoStep::openedMenu;
        }
    }
    error = "the screen offers no way to share a photo now (is photo sharing on for the brand?)";
    return PhotoStep::unavailable;
}

ScreenActions::PhotoChoice ScreenActions::photoChoice(const ScreenRenderer::Target& target) {
    const auto view = target.view.lock();
    if (!view || target.kind != ScreenRenderer::Target::Kind::button || !view->superview()) return PhotoChoice::none;
    // The menu's buttons each sit nearest to their title, beside the other choice's.
    std::vector<std::shared_ptr<platform::ui::Label>> titles;
    bool inTheMenu = false;
    for (const auto& sibling : view->superview()->subviews()) {
        auto label = std::dynamic_pointer_cast<platform::ui::Label>(sibling);
        if (!label) continue;
        const auto title = label->dumpText();
        if (title != PhotoLibraryTitle && title != CameraTitle) continue;
        inTheMenu = inTheMenu || title == PhotoLibraryTitle;
        titles.push_back(std::move(label));
    }
    const auto nearest = nearestTo(*view, titles);
    if (!inTheMenu || !nearest) return PhotoChoice::none;
    return nearest->dumpText() == PhotoLibraryTitle ? PhotoChoice::photoLibrary : PhotoChoice::camera;
}

bool ScreenActions::photoLibraryRefused() {
    const auto status = platform::media::Permissions::shared().photoLibraryStatus();
    return status == platform::media::AuthorizationStatus::denied || status == platform::media::AuthorizationStatus::restricted;
}

bool ScreenActions::cancelPicker(const Windows& windows) {
    for (const auto& window : windows) {
        if (!window || window->isHidden()) continue;
        const auto picker = presentedPicker(window->rootViewController());
        // Cancelled while it still comes up, it would be answered with a dismissal the screen refuses.
        if (!picker || picker->isBeingPresented() || picker->isBeingDismissed()) continue;
        picker->simulateCancel();
        return true;
    }
    return false;
}

}  // namespace orvanta::console
