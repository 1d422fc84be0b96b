/*
 * Turns a tree of content elements into nested views inside a container, collecting the tappable
 * buttons and the accessibility views as it goes. The tree walk opens one layout at a time and
 * hands each element to a single-element step, which either makes a stack for a layout or picks
 * the overload for a text, button, image or map. Drawn elements get a wrapper view that is placed
 * in the container first, and the content is then pinned inside it together with its separator
 * line. The two output lists are appended to and not cleared, so a caller that rebuilds has to
 * pass fresh ones. Pictures and map snapshots are kept on the elements, which lets a later build
 * show them without asking again.
 */
#include "content/views/StructuredContentItemBuilder.h"

#include "content/model/StructuredContentButtonItem.h"
#include "content/model/StructuredContentImageItem.h"
#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentMapItem.h"
#include "content/model/StructuredContentStyle.h"
#include "content/model/StructuredContentTextItem.h"
#include "content/views/StructuredContentButton.h"
#include "content/views/StructuredContentMapPicture.h"
#include "content/views/StructuredContentPictures.h"
#include "content/views/StructuredContentSeparators.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/utilities/QVColor.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/views/StackView.h"
#include "views/settings/ScreenSettings.h"

#include <utility>

namespace orvanta {

using platform::ui::Color;
using platform::ui::ImageView;
using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::LayoutRelation;
using platform::ui::StackAxis;
using platform::ui::StackView;
using platform::ui::View;

namespace {

// The kind of container an element is put into. It decides on which side the element's separator
// line goes, and whether an image gets a provisional height.
enum class Parent { none, horizontal, vertical };

// A null container and a view that is not a stack both fail the cast and count as none, so an
// element placed straight into a plain view gets no separator line.
Parent parentOf(const std::shared_ptr<View>& container) {
    const auto* stack = dynamic_cast<const StackView*>(container.get());
    if (stack == nullptr) return Parent::none;
    return stack->axis() == StackAxis::horizontal ? Parent::horizontal : Parent::vertical;
}

// Which edges of an element carry a line. At most one of the two is set by separatorLines, and
// both are handed on to the edge constraints.
struct Lines {
    bool right = false;
    bool bottom = false;
};

// A line follows a marked element along its parent's axis, never outside a stack.
Lines separatorLines(Parent parent, bool requiresBorder) {
    // A marked element in a row gives {true, false}, a line on its right; the same element in a
    // column gives {false, true}, a line below it.
    if (parent == Parent::horizontal) return {requiresBorder, false};
    if (parent == Parent::vertical) return {false, requiresBorder};
    return {};
}

// Every view positioned here by explicit constraints goes through this. Left on, the flag would
// add constraints made from the view's frame, and these would conflict with the explicit ones.
template <class T>
std::shared_ptr<T> laidOut(std::shared_ptr<T> view) {
    view->translatesAutoresizingMaskIntoConstraints = false;
    return view;
}

// Pictures ask for clipping so that nothing is drawn outside their cell; texts, buttons and stacks
// do not. The clear background lets the container show through until a text style sets a colour on
// the wrapper.
std::shared_ptr<View> makeWrapper(bool clips) {
    auto wrapper = laidOut(View::make());
    wrapper->setBackgroundColor(Color::clear());
    wrapper->setClipsToBounds(clips);
    return wrapper;
}

// Makes the rule first = multiplier × second, with no constant, and turns it on at once. Both
// views must already be in one hierarchy, which is why the callers add a subview before tying it.
void activate(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute, LayoutRelation relation,
              const std::shared_ptr<View>& second, LayoutAttribute secondAttribute, double multiplier) {
    LayoutConstraint::make(first, firstAttribute, relation, second, secondAttribute, multiplier, 0)->setActive(true);
}

// In a stack the wrapper is arranged and tied across the axis; elsewhere it fills the container.
void placeWrapper(const std::shared_ptr<View>& wrapper, const std::shared_ptr<View>& container) {
    if (auto stack = std::dynamic_pointer_cast<StackView>(container)) {
        stack->addArrangedSubview(wrapper);
        // The stack centres its children across its axis, so without this rule a wrapper would
        // shrink to its content. In a vertical stack 300 wide each wrapper becomes 300 wide; in a
        // horizontal one the heights are matched instead.
        const auto across = stack->axis() == StackAxis::vertical ? LayoutAttribute::width : LayoutAttribute::height;
        activate(wrapper, across, LayoutRelation::equal, stack, across, 1);
        return;
    }
    container->addSubview(wrapper);
    StructuredContentSeparators::constraintItemEdges(wrapper, container, 0, 0, 0, 0, false, false);
}

// The image view of a picture or map inside its wrapper, centred vertically, full width.
std::shared_ptr<ImageView> pictureView(const std::shared_ptr<View>& wrapper, Lines lines) {
    auto imageView = laidOut(ImageView::make());
    // Image views ignore touches by default, and that would also cut off a button laid over the
    // picture as a subview.
    imageView->setUserInteractionEnabled(true);
    wrapper->addSubview(imageView);
    // The wrapper may be taller than the picture but not shorter. In a row whose height is 160, a
    // picture 100 high is centred with 30 free above and below.
    activate(wrapper, LayoutAttribute::height, LayoutRelation::greaterThanOrEqual, imageView, LayoutAttribute::height, 1);
    activate(imageView, LayoutAttribute::centerY, LayoutRelation::equal, wrapper, LayoutAttribute::centerY, 1);
    StructuredContentSeparators::constraintItemEdges(imageView, wrapper, 0, 0, std::nullopt, std::nullopt, lines.right,
                                                     lines.bottom);
    return imageView;
}

// The picture's view is what VoiceOver reads, unless the element has a click: then a clear
// button over the picture takes its place, in the buttons and in the reading order.
void addPictureAccess(const StructuredContentItem& item, const std::shared_ptr<ImageView>& imageView,
                      StructuredContentItemBuilder::Buttons& buttons, StructuredContentItemBuilder::Views& accessible,
                      bool coveredLosesLabel) {
    // Read once, because the same label goes to the picture and, when there is a click, to the
    // button that covers it.
    const auto label = item.structuredContentAccessibilityLabel();
    imageView->setIsAccessibilityElement(true);
    imageView->setAccessibilityLabel(label);
    accessible.push_back(imageView);
    if (!item.click) return;
    auto button = laidOut(StructuredContentButton::make(item.click));
    button->setTitleColor(QVColor::QVLightBlue(), platform::ui::ControlStateNormal);
    button->setTitle(std::string(), platform::ui::ControlStateNormal);
    imageView->addSubview(button);
    StructuredContentSeparators::constraintItemEdges(button, imageView, 0, 0, 0, 0, std::nullopt, std::nullopt);
    buttons.push_back(button);
    // An accessibility element hides its subviews from VoiceOver, so the picture has to stop being
    // one before the button inside it can be reached.
    imageView->setIsAccessibilityElement(false);
    if (coveredLosesLabel) imageView->setAccessibilityLabel(std::nullopt);
    // Removes the picture pushed above, so nothing else may be appended to the list between that
    // push and this line. The button then takes the same position in the reading order.
    accessible.pop_back();
    button->setIsAccessibilityElement(true);
    button->setAccessibilityLabel(label);
    accessible.push_back(button);
}

}  // namespace

// Building only reads the requiresBorder marks and does not call this, so marks that should show
// as lines have to be on the elements before buildAndAdd runs.
void StructuredContentItemBuilder::insertSeparators(const std::shared_ptr<StructuredContentItem>& into) {
    StructuredContentSeparators::insertSeparators(into);
}

// Walks the tree depth first. A root layout holding A, a layout with B and C, and then D is built
// as A, B, C, D, and that is also the order in which both lists are filled. A null root builds
// nothing.
void StructuredContentItemBuilder::buildAndAdd(const std::shared_ptr<StructuredContentItem>& item,
                                               const ViewPtr& containerView, Buttons& structuredContentButtons,
                                               Views& accessiblityElements) {
    platform::dispatch::assertMain("StructuredContentItemBuilder::buildAndAdd");
    // Layouts whose children are still to build, deepest last: a list instead of recursion, so
    // that no tree can exhaust the stack, in the same depth-first order.
    struct Pending {
        // One open layout: the stack that receives its children and the index of the next child to
        // build. The shared pointers keep both alive while the children are being built.
        std::shared_ptr<StructuredContentLayoutItem> layout;
        std::shared_ptr<StackView> stack;
        std::size_t next = 0;
    };
    std::vector<Pending> pending;
    auto build = [&](const std::shared_ptr<StructuredContentItem>& element, const ViewPtr& container) {
        auto layout = std::dynamic_pointer_cast<StructuredContentLayoutItem>(element);
        // The size of the list is the number of open layouts around this element. With a limit of
        // 3, layouts at depths 0, 1 and 2 are built and one at depth 3 is dropped with all its
        // children; its siblings still go on. Elements that are not layouts are not limited.
        if (layout && static_cast<int>(pending.size()) >= StructuredContentSeparators::maxLayoutDepth) {
            QVLOG_WARNING("Structure content layout nested too deeply");
            return;
        }
        auto stack = buildOne(element, container, structuredContentButtons, accessiblityElements);
        // buildOne returns a stack only for a layout, so layout is not null whenever stack is set.
        // A layout without an items array stays an empty stack and is not opened.
        if (stack && layout->itemsArray) pending.push_back({layout, stack, 0});
    };
    build(item, containerView);
    while (!pending.empty()) {
        auto& top = pending.back();
        if (top.next >= top.layout->itemsArray->size()) {
            pending.pop_back();
            continue;
        }
        // The child and the stack are copied out and the index is advanced before build runs.
        // build may append to pending and move its storage, so top must not be used after that
        // call.
        const auto child = (*top.layout->itemsArray)[top.next++];
        const auto stack = top.stack;
        if (child) build(child, stack);
    }
}

// Tries the element types in turn and draws the first match. Only the layout branch returns a
// stack; a null result tells the walk that there are no children to open.
std::shared_ptr<StackView> StructuredContentItemBuilder::buildOne(const std::shared_ptr<StructuredContentItem>& item,
                                                                  const ViewPtr& containerView, Buttons& buttons,
                                                                  Views& accessible) {
    if (auto layout = std::dynamic_pointer_cast<StructuredContentLayoutItem>(item)) {
        auto stack = getStackView(*layout);
        // Any type other than "horizontal" is treated as vertical. getStackView makes the same
        // test, and the two must agree, or the stack's axis and the side of its line would not
        // match.
        if (layout->type == "horizontal") {
            addHorizontalStackViewToContainer(stack, containerView, layout->requiresBorder);
        } else {
            addVerticalStackViewToContainer(stack, containerView, layout->requiresBorder);
        }
        if (!layout->itemsArray) QVLOG_WARNING("Structure content cell has no strcture content item");
        return stack;
    }
    if (auto text = std::dynamic_pointer_cast<StructuredContentTextItem>(item)) {
        buildAndAdd(text, containerView, accessible);
    } else if (auto button = std::dynamic_pointer_cast<StructuredContentButtonItem>(item)) {
        // The exact pointer type selects the button overload. Passing the base pointer item here
        // would choose the tree walk instead and start it again for the same element.
        buildAndAdd(button, containerView, buttons, accessible);
    } else if (auto image = std::dynamic_pointer_cast<StructuredContentImageItem>(item)) {
        buildAndAdd(image, containerView, buttons, accessible);
    } else if (auto map = std::dynamic_pointer_cast<StructuredContentMapItem>(item)) {
        buildAndAdd(map, containerView, buttons, accessible);
    }
    return nullptr;  // link previews and web views are not drawn
}

// In a row the children share the width equally, so three of them in 300 get 100 each. In a column
// they keep their own heights. Spacing is 0, so the gaps around texts and buttons come from their
// margins inside the wrappers.
std::shared_ptr<StackView> StructuredContentItemBuilder::getStackView(const StructuredContentLayoutItem& layout) {
    auto stack = laidOut(std::make_shared<StackView>());
    stack->setSpacing(0);
    stack->setAlignment(platform::ui::StackAlignment::center);
    if (layout.type == "horizontal") {
        stack->setAxis(StackAxis::horizontal);
        stack->setDistribution(platform::ui::StackDistribution::fillEqually);
    } else {
        stack->setAxis(StackAxis::vertical);
        stack->setDistribution(platform::ui::StackDistribution::equalSpacing);
    }
    return stack;
}

// The line of a layout depends on its own axis and not on its parent: a row is underlined, while
// the vertical counterpart has its line on the right. The wrapper is placed first so that the
// stack can be pinned inside a view already in the hierarchy.
void StructuredContentItemBuilder::addHorizontalStackViewToContainer(const std::shared_ptr<StackView>& stackView,
                                                                     const ViewPtr& containerView, bool requiresBorder) {
    auto wrapper = makeWrapper(false);
    placeWrapper(wrapper, containerView);
    wrapper->addSubview(stackView);
    constraintItemEdges(stackView, wrapper, 0, 0, 0, 0, false, requiresBorder);
}

void StructuredContentItemBuilder::addVerticalStackViewToContainer(const std::shared_ptr<StackView>& stackView,
                                                                   const ViewPtr& containerView, bool requiresBorder) {
    auto wrapper = makeWrapper(false);
    placeWrapper(wrapper, containerView);
    wrapper->addSubview(stackView);
    constraintItemEdges(stackView, wrapper, 0, 0, 0, 0, requiresBorder, false);
}

void StructuredContentItemBuilder::constraintItemEdges(const ViewPtr& view, const ViewPtr& superView,
                                                       std::optional<double> leftMargin, std::optional<double> rightMargin,
                                                       std::optional<double> topMargin,
                                                       std::optional<double> bottomMargin,
                                                       std::optional<bool> rightBorder,
                                                       std::optional<bool> bottomBorder) {
    StructuredContentSeparators::constraintItemEdges(view, superView, leftMargin, rightMargin, topMargin, bottomMargin,
                                                     rightBorder, bottomBorder);
}

void StructuredContentItemBuilder::addRightBorder(const ViewPtr& view, const ViewPtr& superView, double margin) {
    StructuredContentSeparators::addRightBorder(view, superView, margin);
}

void StructuredContentItemBuilder::addBottomBorder(const ViewPtr& view, const ViewPtr& superView, double margin) {
    StructuredContentSeparators::addBottomBorder(view, superView, margin);
}

void StructuredContentItemBuilder::buildAndAdd(const std::shared_ptr<StructuredContentTextItem>& textItem,
                                               const ViewPtr& containerView, Views& accessiblityElements) {
    // Checked before a wrapper exists, so an element without text leaves no empty cell in the
    // stack.
    if (!textItem->text) {
        QVLOG_WARNING("Structure content text item with out text");
        return;
    }
    const auto lines = separatorLines(parentOf(containerView), textItem->requiresBorder);
    auto wrapper = makeWrapper(false);
    placeWrapper(wrapper, containerView);
    auto label = laidOut(platform::ui::Label::make());
    // Zero means no limit on the number of lines, so a long text wraps and makes its cell taller.
    label->setNumberOfLines(0);
    label->setText(*textItem->text);
    label->setBackgroundColor(Color::clear());
    // A missing rtl value counts as false and aligns the text to the left.
    label->setTextAlignment(textItem->rtl.value_or(false) ? platform::ui::TextAlignment::right
                                                          : platform::ui::TextAlignment::left);
    label->setFont(FontAdditions::qvPreferredFont(platform::ui::TextStyle::subheadline,
                                                  QVPreferredFontType::conversationFeed));
    wrapper->addSubview(label);
    // Right and bottom margins are negative because they are offsets from the wrapper's far edges.
    // A wrapper 300 wide therefore leaves 284 for the label.
    constraintItemEdges(label, wrapper, 8, -8, 8, -8, lines.right, lines.bottom);
    // Runs after the defaults above because it replaces the font and may set the colours. Without
    // a style the subheadline font stays.
    if (textItem->style) setTextItemStyle(*label, *wrapper, *textItem->style);
    label->setIsAccessibilityElement(true);
    label->setAccessibilityLabel(textItem->structuredContentAccessibilityLabel());
    accessiblityElements.push_back(label);
}

void StructuredContentItemBuilder::setTextItemStyle(platform::ui::Label& textLabel, View& parentView,
                                                    const StructuredContentStyle& style) {
    using platform::ui::TextStyle;
    // Bit flags, so bold and italic can be asked for together. A missing value counts as not
    // asked.
    unsigned traits = 0;
    if (style.bold.value_or(false)) traits |= platform::ui::FontTraitBold;
    if (style.italic.value_or(false)) traits |= platform::ui::FontTraitItalic;
    if (style.color) textLabel.setTextColor(*style.color);
    // The colour goes on the wrapper and not on the label, so it also fills the margins around the
    // text.
    if (style.backgroundColor) parentView.setBackgroundColor(*style.backgroundColor);
    // Stays in force when the size is missing, medium or unknown; only an unknown size is logged.
    TextStyle textStyle = TextStyle::subheadline;
    if (style.size) {
        if (*style.size == rawValue(StructuredContentStyleSize::small)) {
            textStyle = TextStyle::caption1;
        } else if (*style.size == rawValue(StructuredContentStyleSize::large)) {
            textStyle = TextStyle::headline;
        } else if (*style.size != rawValue(StructuredContentStyleSize::medium)) {
            QVLOG_WARNING("Structured content text item with unknown size");
        }
    }
    // Has to come before the traits are applied, since they are derived from the font the label
    // has at that moment. If no font with those traits can be made, this one remains.
    textLabel.setFont(FontAdditions::qvPreferredFont(textStyle, QVPreferredFontType::conversationFeed));
    // Exactly the asked traits: a style's own bold (the headline's) goes when none was asked.
    if (auto styled = textLabel.font().withTraits(traits)) textLabel.setFont(*styled);
}

void StructuredContentItemBuilder::buildAndAdd(const std::shared_ptr<StructuredContentButtonItem>& buttonItem,
                                               const ViewPtr& containerView, Buttons& structuredContentButtons,
                                               Views& accessiblityElements) {
    // Title and click are both required, and both are checked before the wrapper is placed, so a
    // rejected button leaves no gap and no entry in either list.
    if (!buttonItem->title) {
        QVLOG_WARNING("Structure content button item without title");
        return;
    }
    if (!buttonItem->click) {
        QVLOG_WARNING("Structure content button item without click");
        return;
    }
    const auto lines = separatorLines(parentOf(containerView), buttonItem->requiresBorder);
    auto wrapper = makeWrapper(false);
    placeWrapper(wrapper, containerView);
    auto button = laidOut(StructuredContentButton::make(buttonItem->click));
    button->setBackgroundColor(Color::clear());
    button->setTitleColor(QVColor::QVLightBlue(), platform::ui::ControlStateNormal);
    button->setTitle(*buttonItem->title, platform::ui::ControlStateNormal);
    wrapper->addSubview(button);
    constraintItemEdges(button, wrapper, 8, -8, 8, -8, lines.right, lines.bottom);
    // The same button goes into both lists: this one for taps, the other for the reading order.
    structuredContentButtons.push_back(button);
    button->setIsAccessibilityElement(true);
    button->setAccessibilityLabel(buttonItem->structuredContentAccessibilityLabel());
    accessiblityElements.push_back(button);
}

void StructuredContentItemBuilder::buildAndAdd(const std::shared_ptr<StructuredContentImageItem>& imageItem,
                                               const ViewPtr& containerView, Buttons& structuredContentButtons,
                                               Views& accessiblityElements) {
    // Kept in a variable because it is needed twice, for the separator line and for the
    // provisional ratio, which is set only in a vertical stack.
    const auto parent = parentOf(containerView);
    auto wrapper = makeWrapper(true);
    placeWrapper(wrapper, containerView);
    auto imageView = pictureView(wrapper, separatorLines(parent, imageItem->requiresBorder));
    imageView->setBackgroundColor(Color::clear());
    imageView->setClipsToBounds(true);
    // Until its picture is known; the picture's own ratio then replaces this rule.
    if (parent == Parent::vertical) StructuredContentPictures::setAspectRatio(imageView, visualElementsRatio);
    // Must follow the provisional ratio, because a picture already on the element sets its own
    // ratio during this call. At a width of 300 the provisional height is 200; a 400 by 100
    // picture then makes it 75.
    StructuredContentPictures::show(imageItem, imageView);
    addPictureAccess(*imageItem, imageView, structuredContentButtons, accessiblityElements, false);
}

void StructuredContentItemBuilder::buildAndAdd(const std::shared_ptr<StructuredContentMapItem>& mapItem,
                                               const ViewPtr& containerView, Buttons& structuredContentButtons,
                                               Views& accessiblityElements) {
    auto wrapper = makeWrapper(true);
    placeWrapper(wrapper, containerView);
    auto imageView = pictureView(wrapper, separatorLines(parentOf(containerView), mapItem->requiresBorder));
    // Fills the whole 2:3 area without distortion, so a snapshot of other proportions overflows on
    // one axis; the clipping wrapper cuts what would leave the cell.
    imageView->contentMode = platform::ui::ContentMode::scaleAspectFill;
    StructuredContentPictures::setAspectRatio(imageView, visualElementsRatio);
    // A snapshot stored by an earlier build is shown at once and no new request is made.
    if (mapItem->snapShotImage) {
        imageView->setImage(mapItem->snapShotImage);
    } else {
        const auto& settings = ScreenSettings::shared();
        // No size is given, so the snapshot options keep their default. The completion holds the
        // element and the image view, so both live until the answer comes.
        getMapSnapshotImage(mapItem->longitude, mapItem->latitude, std::nullopt,
                            settings.structuredContentMapLongitudeDeltaSpan,
                            settings.structuredContentMapLatitudeDeltaDeltaSpan, true,
                            [mapItem, imageView](const std::optional<platform::ui::Image>& image) {
                                // Stored on the element for later builds. A failed snapshot stores
                                // no image, so the next build asks again.
                                mapItem->snapShotImage = image;
                                platform::dispatch::Queue::main().async(
                                    [imageView, image] { imageView->setImage(image); });
                            });
    }
    // Unlike an image, a map covered by a button also loses its own label, leaving it on the
    // button alone.
    addPictureAccess(*mapItem, imageView, structuredContentButtons, accessiblityElements, true);
}

// Longitude comes before latitude in both pairs. All four are plain doubles, so a swapped pair
// would compile without a warning.
void StructuredContentItemBuilder::getMapSnapshotImage(double longitude, double latitude,
                                                       std::optional<platform::ui::Size> imageSize,
                                                       double longitudeSpanDelta, double latitudeSpanDelta,
                                                       bool drawCenterPinAnnotation,
                                                       std::function<void(const std::optional<platform::ui::Image>&)> completion) {
    StructuredContentMapPicture::snapshot(longitude, latitude, imageSize, longitudeSpanDelta, latitudeSpanDelta,
                                          drawCenterPinAnnotation, std::move(completion));
}

}  // namespace orvanta
