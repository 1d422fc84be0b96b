/*
 * Stores scene factories, an initial scene and segue definitions per storyboard in a process-wide
 * registry, and builds controllers and segues from them on demand. Storyboard objects hold just a
 * name and a bundle and look the rest up at each call, so later registrations show through
 * existing objects, and after unregisterAll() they yield null. Each lookup copies what it needs
 * under the mutex and releases it before running factories, which may call back into the registry.
 */
#include "platform/ui/controllers/Storyboard.h"

#include "platform/ui/controllers/ViewController.h"

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace platform::ui {

namespace {

struct Board {
    std::map<std::string, Storyboard::SceneFactory> scenes;
    std::string initial;
    std::vector<Storyboard::SegueDefinition> segues;
};

using Key = std::pair<std::string, std::string>;  // bundle, name

struct Storyboards {
    std::mutex mutex;
    std::map<Key, Board> boards;
};

Storyboards& storyboards() {
    static Storyboards& r = *new Storyboards();  // Never destroyed: objects that go at exit may still use it.
    return r;
}

}  // namespace

void Storyboard::registerScene(const std::string& storyboard, const std::string& identifier, SceneFactory factory,
                               const std::string& bundleIdentifier) {
    auto& r = storyboards();
    std::lock_guard lock(r.mutex);
    // operator[] creates the board on first use, so scenes, segues and the initial scene can be
    // registered in any order. Registering an identifier again replaces its factory.
    r.boards[{bundleIdentifier, storyboard}].scenes[identifier] = std::move(factory);
}

void Storyboard::setInitialScene(const std::string& storyboard, const std::string& identifier,
                                 const std::string& bundleIdentifier) {
    auto& r = storyboards();
    std::lock_guard lock(r.mutex);
    // The identifier is not checked here; if no scene has it by the time of use,
    // instantiateInitialViewController() returns null.
    r.boards[{bundleIdentifier, storyboard}].initial = identifier;
}

void Storyboard::registerSegue(const std::string& storyboard, SegueDefinition segue,
                               const std::string& bundleIdentifier) {
    auto& r = storyboards();
    std::lock_guard lock(r.mutex);
    r.boards[{bundleIdentifier, storyboard}].segues.push_back(std::move(segue));
}

void Storyboard::unregisterAll() {
    auto& r = storyboards();
    std::lock_guard lock(r.mutex);
    r.boards.clear();
}

std::shared_ptr<Storyboard> Storyboard::named(const std::string& name, const std::string& bundleIdentifier) {
    auto& r = storyboards();
    std::lock_guard lock(r.mutex);
    // Any one registration, even a lone segue, is enough for the storyboard to exist.
    if (r.boards.find({bundleIdentifier, name}) == r.boards.end()) return nullptr;
    return std::make_shared<Storyboard>(Token{}, name, bundleIdentifier);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) {
    SceneFactory factory;
    {
        auto& r = storyboards();
        std::lock_guard lock(r.mutex);
        auto board = r.boards.find({bundle_, name_});
        if (board == r.boards.end()) return nullptr;
        auto scene = board->second.scenes.find(identifier);
        if (scene == board->second.scenes.end()) return nullptr;
        factory = scene->second;
    }
    auto controller = factory ? factory(*this) : nullptr;
    if (controller) adopt(controller, identifier);
    return controller;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    std::string initial;
    {
        auto& r = storyboards();
        std::lock_guard lock(r.mutex);
        auto board = r.boards.find({bundle_, name_});
        if (board == r.boards.end()) return nullptr;
        initial = board->second.initial;
    }
    // Called with the lock released, since instantiateViewController() takes the same mutex.
    return initial.empty() ? nullptr : instantiateViewController(initial);
}

void Storyboard::adopt(const std::shared_ptr<ViewController>& controller, const std::string& identifier) {
    if (!controller) return;
    controller->setStoryboard(weak_from_this());
    if (!identifier.empty()) controller->storyboardIdentifier = identifier;
    // Comes last so that awakeFromNib() can already rely on the storyboard and the identifier.
    controller->awakeFromNib();
}

std::shared_ptr<StoryboardSegue> Storyboard::makeSegue(const std::string& identifier,
                                                       const std::shared_ptr<ViewController>& source) {
    SegueDefinition definition;
    bool found = false;
    {
        auto& r = storyboards();
        std::lock_guard lock(r.mutex);
        auto board = r.boards.find({bundle_, name_});
        if (board == r.boards.end()) return nullptr;
        // The first match in registration order wins. If a segue "open" from any scene is
        // registered before an "open" limited to scene "list", the general one is used even from
        // "list".
        for (const auto& s : board->second.segues) {
            if (s.identifier != identifier) continue;
            // A segue tied to a scene needs a source with that storyboardIdentifier; a null source
            // matches just the segues open to any scene.
            if (!s.sourceScene.empty() && (!source || s.sourceScene != source->storyboardIdentifier)) continue;
            definition = s;
            found = true;
            break;
        }
    }
    if (!found) return nullptr;
    auto destination = instantiateViewController(definition.destinationScene);
    if (!destination) return nullptr;
    // A factory takes precedence over the definition's kind, which it is not passed.
    if (definition.factory) return definition.factory(identifier, source, destination);
    return std::make_shared<StoryboardSegue>(identifier, source, destination, definition.kind);
}

}  // namespace platform::ui
