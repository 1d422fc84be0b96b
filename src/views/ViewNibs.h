#pragma once

namespace orvanta {

// The interface resources of the library's views, built in code: registers the nibs
// "InputTextView", "PhotoSharingMenu", "NSBouncyView", "Toast", "IsTypingFooterView",
// "QVScrollButton" and "ChatSeparator" under the library's bundle identifier, and the scenes "ImageViewer",
// "ImagePreview" and "WEBViewController" of the storyboard "Messaging". Registering again
// replaces them.
class ViewNibs {
public:
    ViewNibs() = delete;
    static void registerAll();
};

}  // namespace orvanta
