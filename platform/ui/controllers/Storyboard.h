#pragma once

#include "platform/ui/controllers/StoryboardSegue.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class ViewController;

// Scenes by identifier, in place of the platform's storyboard files: a process-wide
// registry maps (bundle identifier, storyboard name, scene identifier) to a factory that
// builds the scene's controller (and its children and outlets), and segue identifiers to
// their destination scene and kind. Storyboard::named() opens a registered storyboard.
class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    using SceneFactory = std::function<std::shared_ptr<ViewController>(Storyboard&)>;
    using SegueFactory = std::function<std::shared_ptr<StoryboardSegue>(
        const std::string& identifier, std::shared_ptr<ViewController> source, std::shared_ptr<ViewController> destination)>;

    struct SegueDefinition {
        std::string identifier;
        std::string sourceScene;  // empty: from any scene of the storyboard
        std::string destinationScene;
        SegueKind kind = SegueKind::show;
        SegueFactory factory;  // custom segues
    };

    static void registerScene(const std::string& storyboard, const std::string& identifier, SceneFactory factory,
                              const std::string& bundleIdentifier = {});
    static void setInitialScene(const std::string& storyboard, const std::string& identifier,
                                const std::string& bundleIdentifier = {});
    static void registerSegue(const std::string& storyboard, SegueDefinition segue,
                              const std::string& bundleIdentifier = {});
    static void unregisterAll();

    // None when nothing is registered under that name and bundle.
    static std::shared_ptr<Storyboard> named(const std::string& name, const std::string& bundleIdentifier = {});

    const std::string& name() const { return name_; }
    const std::string& bundleIdentifier() const { return bundle_; }

    // A new controller of the scene (none for an unknown identifier): the factory's
    // controller with this storyboard and the identifier set and awakeFromNib() called.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier);
    std::shared_ptr<ViewController> instantiateInitialViewController();
    // For factories: marks a controller built inside a scene as coming from this storyboard.
    void adopt(const std::shared_ptr<ViewController>& controller, const std::string& identifier = {});
    // The segue of that identifier from the source's scene, with a new destination; none
    // when no such segue is registered.
    std::shared_ptr<StoryboardSegue> makeSegue(const std::string& identifier,
                                               const std::shared_ptr<ViewController>& source);

    struct Token {
        explicit Token() = default;
    };
    Storyboard(Token, std::string name, std::string bundle) : name_(std::move(name)), bundle_(std::move(bundle)) {}

private:
    std::string name_;
    std::string bundle_;
};

}  // namespace platform::ui
