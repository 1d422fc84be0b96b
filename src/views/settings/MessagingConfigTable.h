#pragma once

// The settings of MessagingConfig, in declaration order: the one list from which the fields,
// their defaults and their count are generated.
//
//   SETTING(Type, name, default)  a plain field of the screens, held by ScreenSettings: a public
//                                 member of MessagingConfig that refers to it.
//   CORE(Type, name)              a plain field that lower layers read: a public member that refers
//                                 to the field of CoreSettings, which holds its default.
//   ACTING(Type, name)            a CoreSettings field whose assignment acts: name() and setName(value).
//
// Types are ScreenSettings' own aliases (Color, OptionalImage, OptionalString, UInt, ...).
// Defaults are expressions evaluated by ScreenSettings' constructor, in this order, so a default
// may read a screen setting listed above it.
#define ORVANTA_MESSAGING_CONFIG_SETTINGS(SETTING, CORE, ACTING)                                        \
    /* Remote user's (agent's) bubbles */                                                             \
    SETTING(Color, remoteUserBubbleBackgroundColor, QVColor::QVBlue())                                \
    SETTING(Color, remoteUserBubbleBorderColor, QVColor::QVBlue())                                    \
    SETTING(Color, remoteUserBubbleLinkColor, Color::white())                                         \
    SETTING(Color, remoteUserBubbleTextColor, Color::white())                                         \
    SETTING(Double, remoteUserBubbleBorderWidth, 2.0)                                                 \
    SETTING(Color, remoteUserBubbleTimestampColor, QVColor::QVDarkGray2())                            \
    SETTING(Color, remoteUserTypingTintColor, Color::white())                                         \
    SETTING(Color, remoteUserBubbleLongPressOverlayColor, Color::black())                             \
    SETTING(Float, remoteUserBubbleLongPressOverlayAlpha, 0.3F)                                       \
    SETTING(Float, remoteUserBubbleTopLeftCornerRadius, 8.0F)                                         \
    SETTING(Float, remoteUserBubbleTopRightCornerRadius, 8.0F)                                        \
    SETTING(Float, remoteUserBubbleBottomLeftCornerRadius, 0.0F)                                      \
    SETTING(Float, remoteUserBubbleBottomRightCornerRadius, 8.0F)                                     \
    /* User's (consumer's) bubbles */                                                                 \
    SETTING(Float, userBubbleTopLeftCornerRadius, 8.0F)                                               \
    SETTING(Float, userBubbleTopRightCornerRadius, 8.0F)                                              \
    SETTING(Float, userBubbleBottomLeftCornerRadius, 8.0F)                                            \
    SETTING(Float, userBubbleBottomRightCornerRadius, 0.0F)                                           \
    SETTING(Color, userBubbleBackgroundColor, QVColor::QVLightGray1())                                \
    SETTING(Color, userBubbleBorderColor, QVColor::QVLightGray1())                                    \
    SETTING(Color, userBubbleLinkColor, hex("#0000EE"))                                               \
    SETTING(Color, userBubbleTextColor, Color::black())                                               \
    SETTING(Double, userBubbleBorderWidth, 1.0)                                                       \
    SETTING(Color, userBubbleTimestampColor, QVColor::QVDarkGray2())                                  \
    SETTING(Color, userBubbleSendStatusTextColor, QVColor::QVDarkGray2())                             \
    SETTING(Color, userBubbleErrorTextColor, QVColor::QVError())                                      \
    SETTING(Color, userBubbleErrorBorderColor, QVColor::QVError())                                    \
    SETTING(Color, userBubbleLongPressOverlayColor, Color::black())                                   \
    SETTING(Float, userBubbleLongPressOverlayAlpha, 0.3F)                                             \
    /* Link previews in messages and link regexes */                                                  \
    CORE(Bool, enableLinkPreview)                                                                     \
    SETTING(Color, linkPreviewBackgroundColor, Color::white())                                        \
    SETTING(Color, linkPreviewTitleTextColor, Color::black())                                         \
    SETTING(Color, linkPreviewDescriptionTextColor, QVColor::QVDarkGray2())                           \
    SETTING(Color, linkPreviewSiteNameTextColor, QVColor::QVDisabled())                               \
    SETTING(Color, linkPreviewBorderColor, hex("#E2E3E3"))                                            \
    SETTING(Double, linkPreviewBorderWidth, 1.0)                                                      \
    SETTING(OptionalString, bubbleEmailLinksRegex, std::nullopt)                                      \
    SETTING(OptionalString, bubbleUrlLinksRegex, std::nullopt)                                        \
    SETTING(OptionalString, bubblePhoneLinksRegex, std::nullopt)                                      \
    SETTING(Color, systemBubbleTextColor, Color::black())                                             \
    SETTING(OptionalImage, customButtonImage, std::nullopt)                                           \
    /* Checkmarks, history and the composer's send button */                                          \
    SETTING(CheckmarksState, checkmarkVisibility, CheckmarksState::upToRead)                          \
    SETTING(Color, checkmarkSentColor, QVColor::QVDarkGray2())                                        \
    SETTING(Color, checkmarkDistributedColor, QVColor::QVDarkGray2())                                 \
    SETTING(Color, checkmarkReadColor, QVColor::QVBlue())                                             \
    SETTING(Bool, isReadReceiptTextMode, true)                                                        \
    CORE(UInt, maxPreviousConversationToPresent)                                                      \
    ACTING(UInt, deleteClosedConversationOlderThanMonths)                                             \
    SETTING(Bool, isSendMessageButtonInTextMode, true)                                                \
    /* Conversation separators, vibration and long press */                                           \
    SETTING(Bool, enableConversationSeparatorTextMessage, true)                                       \
    SETTING(Bool, enableConversationSeparatorLine, true)                                              \
    SETTING(Color, conversationSeparatorTextColor, Color::black())                                    \
    SETTING(Bool, enableVibrationOnMessageFromRemoteUser, false)                                      \
    SETTING(Bool, enableBubblesOverlayOnLongPress, true)                                              \
    /* Scroll-to-bottom button, unread badge and unread divider */                                    \
    SETTING(Color, scrollToBottomButtonBackgroundColor, Color::black())                               \
    SETTING(Color, scrollToBottomButtonMessagePreviewTextColor, Color::white())                       \
    SETTING(Color, unreadCountBadgeBackgroundColor, hex("#E7242D"))                                   \
    SETTING(Color, unreadCountBadgeTextColor, Color::white())                                         \
    SETTING(Float, unreadCountBadgeCornerRadius, 12.0F)                                               \
    SETTING(String, allConversationsTitle, "Conversations")                                           \
    SETTING(Color, scrollToBottomButtonArrowColor, Color::white())                                    \
    SETTING(Color, unreadMessagesDividerBackgroundColor, QVColor::QVLightGray2())                     \
    SETTING(Color, unreadMessagesDividerTextColor, QVColor::QVBlue())                                 \
    SETTING(Bool, scrollToBottomButtonEnabled, true)                                                  \
    SETTING(Bool, scrollToBottomButtonMessagePreviewEnabled, true)                                    \
    SETTING(Float, scrollToBottomButtonCornerRadius, 20.0F)                                           \
    SETTING(Bool, unreadMessagesDividerEnabled, true)                                                 \
    SETTING(Float, unreadMessagesCornersRadius, 8.0F)                                                 \
    /* Date and time formats, language and brand name */                                              \
    SETTING(OptionalString, qvDateFormat, std::nullopt)                                               \
    SETTING(OptionalString, qvTimeFormat, std::nullopt)                                               \
    CORE(OptionalString, qvDateTimeFormat)                                                            \
    CORE(OptionalString, country)                                                                     \
    ACTING(QVLanguage, language)                                                                      \
    CORE(String, brandName)                                                                           \
    /* Conversation background, date separators and composer */                                       \
    SETTING(Color, conversationBackgroundColor, Color::white())                                       \
    SETTING(Color, dateSeparatorTitleBackgroundColor, Color::white())                                 \
    SETTING(Color, dateSeparatorTextColor, hex("#46474A"))                                            \
    SETTING(Color, dateSeparatorLineBackgroundColor, Color::clear())                                  \
    SETTING(Color, dateSeparatorBackgroundColor, conversationBackgroundColor)                         \
    SETTING(Color, sendButtonDisabledColor, hex("#8B8A8F"))                                           \
    SETTING(Color, sendButtonEnabledColor, hex("#0362AC"))                                            \
    SETTING(OptionalImage, sendButtonImage, libraryImage("sendMessageIcon"))                          \
    SETTING(Color, editTextUnderlineColor, Color())                                                   \
    SETTING(Color, inputTextViewContainerBackgroundColor, QVColor::QVLightGray2())                    \
    SETTING(Double, inputTextViewCornerRadius, 17.0)                                                  \
    CORE(Bool, retrieveAssignedAgentFromLastClosedConversation)                                       \
    SETTING(Double, notificationShowDurationInSeconds, 3.0)                                           \
    CORE(UInt, sendingMessageTimeoutInMinutes)                                                        \
    CORE(OptionalString, customFontNameConversationFeed)                                              \
    CORE(OptionalString, customFontNameNonConversationFeed)                                           \
    CORE(QVAccountEnviroment, accountEnvironment)                                                     \
    /* Time-to-respond, off-hours and toasts */                                                       \
    SETTING(Bool, ttrShowShiftBanner, true)                                                           \
    CORE(Double, ttrFirstTimeDelay)                                                                   \
    SETTING(Bool, ttrShouldShowTimestamp, false)                                                      \
    SETTING(Bool, showUrgentButtonInTTRNotification, false)                                           \
    SETTING(Bool, showOffHoursBanner, true)                                                           \
    SETTING(Color, ttrBannerBackgroundColor, Color::black())                                          \
    SETTING(Color, ttrBannerTextColor, Color::white())                                                \
    SETTING(Double, ttrBannerOpacityAlpha, 0.8)                                                       \
    SETTING(String, offHoursTimeZoneName, "")                                                         \
    SETTING(Bool, toastNotificationsEnabled, true)                                                    \
    CORE(UInt, ttrShowFrequencyInSeconds)                                                             \
    CORE(String, ndrsDomain)                                                                          \
    /* Avatars and masking */                                                                         \
    SETTING(Color, remoteUserAvatarBackgroundColor, QVColor::QVBlue())                                \
    SETTING(Color, remoteUserAvatarIconColor, Color::white())                                         \
    SETTING(OptionalImage, remoteUserDefaultAvatarImage, std::nullopt)                                \
    SETTING(OptionalImage, brandAvatarImage, std::nullopt)                                            \
    CORE(Bool, enableClientOnlyMasking)                                                               \
    CORE(Bool, enableRealTimeMasking)                                                                 \
    CORE(String, clientOnlyMaskingRegex)                                                              \
    CORE(String, realTimeMaskingRegex)                                                                \
    /* Photo sharing and the photo cell's loader */                                                   \
    CORE(Bool, enablePhotoSharing)                                                                    \
    CORE(UInt, maxNumberOfSavedFilesOnDisk)                                                           \
    SETTING(Color, cameraButtonEnabledColor, hex("#0362AC"))                                          \
    SETTING(Color, cameraButtonDisabledColor, hex("#8B8A8F"))                                         \
    SETTING(Color, fileCellLoaderFillColor, Color::fromWhite(0.0, 0.5))                               \
    SETTING(Color, fileCellLoaderRingProgressColor, Color::white())                                   \
    SETTING(Color, fileCellLoaderRingBackgroundColor, Color::lightGray())                             \
    SETTING(Color, photosharingMenuBackgroundColor, hex("#0362AC"))                                   \
    SETTING(Color, photosharingMenuButtonsBackgroundColor, Color::white())                            \
    SETTING(Color, photosharingMenuButtonsTintColor, hex("#0362AC"))                                  \
    SETTING(Color, photosharingMenuButtonsTextColor, Color::white())                                  \
    /* Navigation bar and status bar */                                                               \
    SETTING(Color, conversationNavigationBackgroundColor, hex("#0362AC"))                             \
    SETTING(Color, conversationNavigationTitleColor, Color::white())                                  \
    SETTING(StatusBarStyle, conversationStatusBarStyle, StatusBarStyle::lightContent)                 \
    /* Real-time link preview and link-preview layout */                                              \
    SETTING(Bool, enableRealTimeLinkPreview, true)                                                    \
    SETTING(QVUrlPreviewStyle, urlPreviewStyle, QVUrlPreviewStyle::small)                             \
    CORE(Bool, useNonOGTagsForLinkPreview)                                                            \
    SETTING(Color, urlRealTimePreviewBackgroundColor, Color::white())                                 \
    SETTING(Color, urlRealTimePreviewBorderColor, QVColor::QVLightGray1())                            \
    SETTING(CGFloat, urlRealTimePreviewBorderWidth, 1.0)                                              \
    SETTING(Color, urlRealTimePreviewTitleTextColor, Color::black())                                  \
    SETTING(Color, urlRealTimePreviewDescriptionTextColor, QVColor::QVDarkGray2())                    \
    /* Secure forms */                                                                                \
    SETTING(Color, secureFormBackButtonColor, Color::black())                                         \
    SETTING(Bool, secureFormUIStatusBarStyleLightContent, true)                                       \
    SETTING(Color, secureFormNavigationBackgroundColor, QVColor::QVGreen())                           \
    SETTING(Color, secureFormNavigationTitleColor, Color::white())                                    \
    SETTING(Color, secureFormBubbleBackgroundColor, Color::white())                                   \
    SETTING(Color, secureFormBubbleBorderColor, hex("#d4d4d5"))                                       \
    SETTING(Double, secureFormBubbleBorderWidth, 2.0)                                                 \
    SETTING(Color, secureFormBubbleTitleColor, Color::black())                                        \
    SETTING(Color, secureFormBubbleDescriptionColor, QVColor::QVDarkGray2())                          \
    SETTING(Color, secureFormBubbleFillFormButtonTextColor, QVColor::QVBlue())                        \
    SETTING(Color, secureFormBubbleFillFormButtonBackgroundColor, Color::clear())                     \
    SETTING(Color, secureFormBubbleFormImageTintColor, QVColor::QVBlue())                             \
    SETTING(String, secureFormCustomFontName, "Helvetica")                                            \
    SETTING(Bool, secureFormHideLogo, false)                                                          \
    SETTING(Color, secureFormBubbleLoadingIndicatorColor, QVColor::QVDarkGray1())                     \
    /* Structured content, connection status and controller messages */                               \
    SETTING(Double, structuredContentBubbleBorderWidth, 1.0)                                          \
    SETTING(Color, structuredContentBubbleBorderColor, QVColor::QVBlue())                             \
    SETTING(Double, structuredContentMapLatitudeDeltaDeltaSpan, 0.01)                                 \
    SETTING(Double, structuredContentMapLongitudeDeltaSpan, 0.01)                                     \
    CORE(Bool, enableStrucutredContent)                                                               \
    SETTING(Color, connectionStatusConnectingBackgroundColor, hex("#f5f5f5f2"))                       \
    SETTING(Color, connectionStatusConnectingTextColor, QVColor::QVDarkGray1())                       \
    SETTING(Color, connectionStatusFailedToConnectBackgroundColor, hex("#000000cc"))                  \
    SETTING(Color, connectionStatusFailedToConnectTextColor, Color::white())                          \
    SETTING(Color, controllerBubbleTextColor, QVColor::QVDarkGray2())
