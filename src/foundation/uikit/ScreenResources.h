#pragma once

namespace orvanta {

// Makes the library's screen resources usable: the keys and classes that its interface
// resources name (InterfaceBuilderSupport) and the named images of its bundle
// (platform::ui::Image::named). The library's start-up calls it before any screen is built; the
// work is done once per process, whoever calls and from whichever thread.
void installScreenResources();

}  // namespace orvanta
