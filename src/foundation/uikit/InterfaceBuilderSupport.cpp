/*
 * Connects the names found in interface resources to C++ code in two ways: view keys are
 * registered with View, and class names are looked up in a table of factories. registerAll does
 * both once, but makeView and makeSegue reach the table through registry(), which builds it on
 * demand, so they find their classes even before registerAll has run. The keys have no such
 * fallback and depend on registerAll. Key values arrive as std::any; number() and text() unpack
 * them before ViewAdditions applies them to the view.
 */
#include "foundation/uikit/InterfaceBuilderSupport.h"

#include "foundation/uikit/TopAlignedLabel.h"
#include "foundation/uikit/UIReplaceSegue.h"
#include "foundation/uikit/ViewAdditions.h"
#include "platform/ui/Color.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/View.h"

#include <any>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace orvanta {

namespace {

using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::View;

using ViewFactory = std::function<std::shared_ptr<View>(const Rect&)>;
using SegueFactory = std::function<std::shared_ptr<platform::ui::StoryboardSegue>(
    const std::string&, std::shared_ptr<platform::ui::ViewController>, std::shared_ptr<platform::ui::ViewController>)>;

// Gives the full name used as the table key, such as "OrvantaMessaging.TopAlignedLabel". Lookups
// compare the whole string, case included, so a bare "TopAlignedLabel" finds nothing.
std::string qualified(const char* className) { return std::string(InterfaceBuilderSupport::moduleName) + "." + className; }

// The classes the resources name. Built once, on first use by whichever thread, and never
// changed afterwards: readers need no lock.
struct Registry {
    std::map<std::string, ViewFactory> views;
    std::map<std::string, SegueFactory> segues;
};

// The language runs a local static's initialiser once even when threads arrive together;
// latecomers wait for it, so nobody sees a half-filled table.
const Registry& registry() {
    // Never destroyed: objects that go at exit may still use it.
    static const Registry& instance = *new Registry([] {
        Registry made;
        made.views[qualified("TopAlignedLabel")] = [](const Rect& frame) -> std::shared_ptr<View> {
            return std::make_shared<TopAlignedLabel>(frame);
        };
        made.segues[qualified("UIReplaceSegue")] =
            [](const std::string& identifier, std::shared_ptr<platform::ui::ViewController> source,
               std::shared_ptr<platform::ui::ViewController> destination)
            -> std::shared_ptr<platform::ui::StoryboardSegue> {
            return std::make_shared<UIReplaceSegue>(identifier, std::move(source), std::move(destination));
        };
        return made;
    }());
    return instance;
}

// Resources give numbers as whichever numeric type their reader chose.
std::optional<double> number(const std::any& value) {
    // The pointer form of any_cast gives null on a mismatch instead of throwing, and it matches
    // exact types only: an int 8 fails the first two tests and leaves the third as 8.0, while a
    // bool or an unsigned value matches none and gives no number.
    if (const auto* d = std::any_cast<double>(&value)) return *d;
    if (const auto* f = std::any_cast<float>(&value)) return *f;
    if (const auto* i = std::any_cast<int>(&value)) return *i;
    if (const auto* l = std::any_cast<long>(&value)) return static_cast<double>(*l);
    return std::nullopt;
}

std::optional<std::string> text(const std::any& value) {
    if (const auto* s = std::any_cast<std::string>(&value)) return *s;
    // A null pointer must not reach the std::string constructor, so it counts as no text.
    if (const auto* c = std::any_cast<const char*>(&value)) return *c ? std::optional<std::string>(*c) : std::nullopt;
    return std::nullopt;
}

void registerKeys() {
    // A value that does not unpack leaves the view as it was. Reading back gives the layer's
    // radius in points, not the value set: 0.5 on a view 40 wide reads as 20.
    View::registerKey(
        "cornerRadius",
        [](View& view, const std::any& value) {
            if (auto n = number(value)) ViewAdditions::setCornerRadius(view, *n);
        },
        [](const View& view) { return std::any(ViewAdditions::cornerRadius(view)); });
    View::registerKey(
        "borderWidth",
        [](View& view, const std::any& value) {
            if (auto n = number(value)) ViewAdditions::setBorderWidth(view, *n);
        },
        [](const View& view) { return std::any(ViewAdditions::borderWidth(view)); });
    View::registerKey(
        "borderColor",
        [](View& view, const std::any& value) {
            // The value must hold exactly a Color; a colour given as text or a number is ignored.
            if (const auto* color = std::any_cast<Color>(&value)) ViewAdditions::setBorderColor(view, *color);
        },
        [](const View& view) { return std::any(ViewAdditions::borderColor(view)); });
    View::registerKey(
        "className",
        [](View& view, const std::any& value) {
            if (auto s = text(value)) ViewAdditions::setClassName(view, *s);
        },
        [](const View& view) { return std::any(ViewAdditions::className(view)); });
}

}  // namespace

void InterfaceBuilderSupport::registerAll() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerKeys();
        // The result is dropped: the call only builds the table now rather than at the first
        // lookup.
        registry();
    });
}

std::shared_ptr<View> InterfaceBuilderSupport::makeView(const std::string& qualifiedClassName, const Rect& frame) {
    const auto found = registry().views.find(qualifiedClassName);
    if (found == registry().views.end()) return nullptr;
    return found->second(frame);
}

std::shared_ptr<platform::ui::StoryboardSegue> InterfaceBuilderSupport::makeSegue(
    const std::string& qualifiedClassName, const std::string& identifier,
    std::shared_ptr<platform::ui::ViewController> source, std::shared_ptr<platform::ui::ViewController> destination) {
    const auto found = registry().segues.find(qualifiedClassName);
    if (found == registry().segues.end()) return nullptr;
    return found->second(identifier, std::move(source), std::move(destination));
}

}  // namespace orvanta
