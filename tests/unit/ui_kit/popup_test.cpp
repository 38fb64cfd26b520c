// SPDX-License-Identifier: MIT
// Popups through a real scene controller and manager: one object per class, one-time
// initialisation, the slide-in and its open callbacks, one-shot close callbacks, button
// containers and labels, taps outside the window, and the back key closing the last popup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scene_controller_base.h"
#include "engine/core/debug.h"
#include "ui/common_popup_window.h"
#include "ui/message_popup_windows.h"
#include "ui/popup_window_manager.h"
#include "unit/ui_kit/ui_kit_fixture.h"

namespace kelvora::ui_kit_test {
namespace {

using engine::GameObject;
using engine::RectTransform;
using Pellicor::GameComponent::Common::UI::PopupWindow::ImageMessagePopupWindow;
using Pellicor::GameComponent::Common::UI::PopupWindow::SimpleMessagePopupWindow;
using Pellicor::GameComponent::Common::UI::PopupWindow::YesNoPopupWindow;

// Sets up a scene controller, a popup manager and a list of templates, then opens and closes
// popups through them. Get builds a popup the first time its class is asked for, from the template
// with that name or, for the common dialog, from a built-in one, and afterwards hands back the
// same object. Show starts the slide-in, whose end runs the open callbacks, and Hide runs the
// close callbacks. The controller remembers the popup shown last, which is the one the back key
// closes. This class counts its initialisations and otherwise behaves like its base.
class CountingPopup final : public CommonPopupWindow {
 public:
  int initializeCount = 0;
  void Initialize() override {
    ++initializeCount;
    CommonPopupWindow::Initialize();
  }
};

// No scene template has its name.
class Unlisted final : public BasePopupWindow {};

// The cast is unchecked, so go has to be an object with a RectTransform, such as one made by
// CreateUI.
RectTransform& Rt(GameObject& go) { return static_cast<RectTransform&>(go.transform()); }

// A bare popup template: a stretched root with T, a window panel and a backdrop.
template <class T>
UITemplate MinimalPopup(const std::string& name) {
  // The name is captured by value because the builder runs after this function has returned. It
  // has to be the class name, since Get looks the template up by it.
  return UITemplate{name, [name](engine::Transform* parent) -> GameObject& {
                      GameObject& root = GameObject::CreateUI(name, parent);
                      Rt(root).Stretch();
                      T& popup = root.AddComponent<T>();
                      // Made before the window, so it is the earlier sibling and is drawn behind
                      // it.
                      auto& back = engine::UiKit::CreateBackdrop("Back", &root.transform());
                      auto& window = engine::UiKit::CreatePanel("Window", &root.transform());
                      window.rectTransform().sizeDelta = {400, 300};
                      // Initialisation moves the window and clears the backdrop through these two
                      // fields, so a template has to fill in both.
                      popup.windowTransform = &window.rectTransform();
                      popup.windowBackImage = &back;
                      return root;
                    }};
}

// Buttons for the message popups, so their wiring can be pressed.
template <class T>
UITemplate MessagePopup(const std::string& name) {
  return UITemplate{name, [name](engine::Transform* parent) -> GameObject& {
                      GameObject& root = MinimalPopup<T>(name).build(parent);
                      // The bare template has already added T to the root, which is what makes
                      // this dereference valid and gives the buttons a window to go under.
                      T& popup = *root.GetComponent<T>();
                      auto button = [&](const char* n) {
                        return &engine::UiKit::CreateButton(n, popup.windowTransform.get(), n);
                      };
                      // With a plain if, each T would need yesButton, noButton and okButton to
                      // compile. Here the branch that does not fit T is dropped.
                      if constexpr (std::is_same_v<T, YesNoPopupWindow>) {
                        popup.yesButton = button("Yes");
                        popup.noButton = button("No");
                      } else {
                        popup.okButton = button("Ok");
                      }
                      popup.xCloseButton = button("Close");
                      // This mask is a child of the window like the other buttons, so tests press
                      // it through onClick and not by tapping outside the window.
                      popup.mask = button("Mask");
                      popup.titleText = &engine::UiKit::CreateLabel("Title", &root.transform(), "");
                      popup.messageText = &engine::UiKit::CreateLabel("Message", &root.transform(), "");
                      if constexpr (std::is_same_v<T, ImageMessagePopupWindow>) {
                        GameObject& img = GameObject::CreateUI("Image", popup.windowTransform.get());
                        popup.rawImage = &img.AddComponent<engine::RawImage>();
                        popup.newIcon = &GameObject::CreateUI("New", popup.windowTransform.get());
                      }
                      return root;
                    }};
}

class PopupTest : public UiKitTest {
 protected:
  void SetUp() override {
    UiKitTest::SetUp();
    engine::Canvas& canvas = MakeCanvas("PopupCanvas");
    controller = &GameObject::Create("Controller").AddComponent<SceneControllerBase>();
    manager = &GameObject::Create("PopupWindowManager").AddComponent<PopupWindowManager>();
    // The parent, the controller and the templates are all set before the first frame, because the
    // manager is initialised during it.
    manager->popupWindownParentTransform = &canvas.transform();
    manager->sceneController = controller;
    manager->popupWindowTemplateList = {MinimalPopup<CountingPopup>("CountingPopup"),
                                        MessagePopup<YesNoPopupWindow>("YesNoPopupWindow"),
                                        MessagePopup<SimpleMessagePopupWindow>("SimpleMessagePopupWindow"),
                                        MessagePopup<ImageMessagePopupWindow>("ImageMessagePopupWindow")};
    host.Frames(1);  // the controller starts and initialises the manager
  }
  // Long enough for the slide-in to finish.
  void Opened() { host.Seconds(BasePopupWindow::TIME_ANIM + 0.1); }

  SceneControllerBase* controller = nullptr;
  PopupWindowManager* manager = nullptr;
};

TEST_F(PopupTest, EachClassIsMadeOnceAndInitialisedOnce) {
  ASSERT_TRUE(manager->_isInitialized);
  int initializerRuns = 0;
  // Set before the first Get, so it runs as part of making the popup. The second Get returns the
  // finished object and runs neither this nor Initialize.
  manager->SetInitializer<CountingPopup>([&](CountingPopup&) { ++initializerRuns; });
  CountingPopup* first = manager->Get<CountingPopup>();
  CountingPopup* second = manager->Get<CountingPopup>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->initializeCount, 1);
  EXPECT_EQ(initializerRuns, 1);
  EXPECT_FALSE(first->gameObject().activeSelf());
  EXPECT_EQ(first->manager.get(), manager);
  // Initialisation puts the panel off screen and the backdrop clear.
  EXPECT_FLOAT_EQ(first->windowTransform->localPosition.y, BasePopupWindow::TOP_Y);
  EXPECT_FLOAT_EQ(first->windowBackImage->color.a, 0);
  // An initializer set once the popup is initialised never runs.
  manager->SetInitializer<CountingPopup>([&](CountingPopup&) { initializerRuns += 100; });
  manager->Get<CountingPopup>();
  // Had the late initializer run, this would be 101.
  EXPECT_EQ(initializerRuns, 1);

  // The built-in dialog: same object twice, stretched over its parent with a zero size delta.
  CommonPopupWindow* dialog = manager->Get<CommonPopupWindow>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog, manager->Get<CommonPopupWindow>());
  auto& rt = Rt(dialog->gameObject());
  EXPECT_EQ(rt.sizeDelta, (engine::Vector2{0, 0}));
  EXPECT_EQ(rt.parent(), manager->popupWindownParentTransform.get());
  // The popup asked for last is drawn above the others.
  manager->Get<CountingPopup>();
  // The dialog was made after this popup, so being last again means that Get moves an existing
  // popup to the end and does not only do so for a new one.
  EXPECT_EQ(first->transform().GetSiblingIndex(), first->transform().parent()->childCount() - 1);
}

TEST_F(PopupTest, APopupMadeAgainAfterItsObjectWentIsInitialisedAgain) {
  CountingPopup* first = manager->Get<CountingPopup>();
  ASSERT_NE(first, nullptr);
  engine::Destroy(first->gameObject());
  host.Frames(1);
  CountingPopup* again = manager->Get<CountingPopup>();
  ASSERT_NE(again, nullptr);
  // The new object counts from 0, so 1 means Initialize ran on it. If the manager remembered only
  // that the class had been initialised, this would stay 0.
  EXPECT_EQ(again->initializeCount, 1);
  EXPECT_FLOAT_EQ(again->windowTransform->localPosition.y, BasePopupWindow::TOP_Y);
}

TEST_F(PopupTest, AClassWithoutTemplateFailsWithAnError) {
  engine::LogCapture log;
  // A class without a template gives null besides the logged error, so callers have to check the
  // pointer.
  EXPECT_EQ(manager->Get<Unlisted>(), nullptr);
  EXPECT_TRUE(log.Contains("no popup template named 'Unlisted'"));
}

TEST_F(PopupTest, OpeningSlidesInAndRunsOpenCallbacksOnceAtTheEnd) {
  CountingPopup* popup = manager->Get<CountingPopup>();
  int opened = 0;
  popup->onOpenCb.Add([&] { ++opened; });
  popup->Show();
  // A popup counts as open from the call to Show, not from the end of the slide-in. Code that
  // needs the window in place has to use onOpenCb.
  EXPECT_TRUE(popup->IsOpen);
  EXPECT_TRUE(popup->gameObject().activeSelf());
  host.Seconds(BasePopupWindow::TIME_ANIM / 2);
  EXPECT_EQ(opened, 0);
  const float midway = popup->windowTransform->localPosition.y;
  EXPECT_GT(midway, 0);
  EXPECT_LT(midway, BasePopupWindow::TOP_Y);
  Opened();
  EXPECT_EQ(opened, 1);
  EXPECT_FLOAT_EQ(popup->windowTransform->localPosition.y, 0);
  EXPECT_NEAR(popup->windowBackImage->color.a, BasePopupWindow::BACKGROUND_ALPHA, 1e-4);
  // The list was emptied: the next opening does not run it again.
  popup->Hide(false);
  popup->Show();
  Opened();
  EXPECT_EQ(opened, 1);
  // The backdrop kept its opacity through the closing.
  EXPECT_NEAR(popup->windowBackImage->color.a, BasePopupWindow::BACKGROUND_ALPHA, 1e-4);
}

TEST_F(PopupTest, APopupClosedBeforeItFinishedOpeningNeverReportsTheOpening) {
  CountingPopup* popup = manager->Get<CountingPopup>();
  int opened = 0;
  popup->onOpenCb.Add([&] { ++opened; });
  popup->Show();
  host.Seconds(0.1);
  popup->Hide(false);
  // Waits past the moment when the slide-in would have ended, so a callback left over from the
  // cancelled opening would show up here.
  Opened();
  EXPECT_EQ(opened, 0);
}

TEST_F(PopupTest, CloseCallbacksRunOnceAtTheNextClosing) {
  CountingPopup* popup = manager->Get<CountingPopup>();
  std::vector<std::string> log;
  popup->onCloseCb.Add([&] { log.push_back("first closing"); });
  popup->Show();
  Opened();
  popup->Hide(false);
  EXPECT_FALSE(popup->IsOpen);
  EXPECT_FALSE(popup->gameObject().activeSelf());
  // Hiding a closed popup runs the (emptied) list again: nothing.
  popup->Hide(true);
  popup->Show();
  Opened();
  popup->Hide(false);
  EXPECT_EQ(log, (std::vector<std::string>{"first closing"}));

  // Removed before it is added again, as callers do for a subscriber that may be there.
  const int id = popup->onCloseCb.Add([&] { log.push_back("removed"); });
  popup->onCloseCb.Remove(id);
  // One that subscribes again from inside itself is kept for the closing after.
  std::function<void()> again;
  // The std::function is declared first because a lambda has no name for itself. Each closing runs
  // it once and it adds itself back, so an entry added while the list is running must neither run
  // in that closing nor be lost when the list is emptied. Two closings therefore log it twice.
  again = [&] {
    log.push_back("again");
    popup->onCloseCb.Add(again);
  };
  popup->onCloseCb.Add(again);
  popup->Show();
  // Hidden without waiting for the slide-in: unlike the open callbacks, the close callbacks do not
  // need a finished opening.
  popup->Hide(false);
  popup->Show();
  popup->Hide(false);
  EXPECT_EQ(log, (std::vector<std::string>{"first closing", "again", "again"}));
}

TEST_F(PopupTest, DialogButtonsShowOnlyWithTheirCallbacksAndLabelsStay) {
  CommonPopupWindow* dialog = manager->Get<CommonPopupWindow>();
  ASSERT_NE(dialog, nullptr);
  int ok = 0;
  // The callbacks go in the order ok, cancel, mask, close. A null cancel or close callback hides
  // that button's container, so only OK is left here.
  dialog->Show("Title", "Body", [&] { ++ok; }, nullptr, nullptr, nullptr, "YES");
  EXPECT_EQ(dialog->titleText->text, "Title");
  EXPECT_EQ(dialog->BodyText()->text, "Body");
  EXPECT_TRUE(dialog->okButtonContainer->activeSelf());
  EXPECT_FALSE(dialog->cancelButtonContainer->activeSelf());
  EXPECT_FALSE(dialog->xCloseButtonContainer->activeSelf());
  EXPECT_FALSE(dialog->overlayBg->activeSelf());
  auto okLabel = [&] { return dialog->okButton->gameObject().GetComponentInChildren<engine::Text>(true)->text; };
  EXPECT_EQ(okLabel(), "YES");
  dialog->Hide(false);

  int cancel = 0, xClose = 0;
  dialog->Show("Again", "Body 2", [&] { ++ok; }, [&] { ++cancel; }, nullptr, [&] { ++xClose; }, "", "",
               true, true);
  // The label outlasts the closing: YES was given to the first Show, not to this one. The dialog
  // is one shared object, so a caller that needs another word has to pass it.
  EXPECT_EQ(okLabel(), "YES");
  EXPECT_TRUE(dialog->cancelButtonContainer->activeSelf());
  EXPECT_TRUE(dialog->xCloseButtonContainer->activeSelf());
  EXPECT_TRUE(dialog->overlayBg->activeSelf());
  dialog->okButton->onClick.Invoke();
  dialog->cancelButton->onClick.Invoke();
  dialog->xCloseButton->onClick.Invoke();
  // Both calls to Show gave an OK callback that adds to ok, so 1 and not 2 means the second
  // replaced the first instead of joining it.
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(cancel, 1);
  EXPECT_EQ(xClose, 1);
  // No button closes the dialog by itself.
  EXPECT_TRUE(dialog->IsOpen);
}

TEST_F(PopupTest, TapsOutsideTheWindowReachTheMaskOnlyWhenItHasACallback) {
  CommonPopupWindow* dialog = manager->Get<CommonPopupWindow>();
  int ok = 0, mask = 0;
  dialog->Show("Title", "Body", [&] { ++ok; });
  Opened();
  Tap(320, 60);  // below the window: the mask, which has no callback
  EXPECT_TRUE(dialog->IsOpen);
  EXPECT_EQ(ok, 0);
  dialog->Hide(false);

  dialog->Show("Title", "Body", [&] { ++ok; }, nullptr, [&] { ++mask; });
  Opened();
  Tap(320, 60);
  EXPECT_EQ(mask, 1);
  // The lone OK button sits in the middle of the window's button row.
  const engine::Rect okRect = engine::UILayout::GetScreenRect(Rt(dialog->okButton->gameObject()));
  // The rectangle starts at a corner, so half the size is added to reach the centre of the button.
  const float cx = okRect.x + okRect.width / 2, cy = okRect.y + okRect.height / 2;
  Tap(cx, cy);
  EXPECT_EQ(ok, 1);
  EXPECT_NEAR(cx, 320, 1);
  // Still 1: the tap on OK did not reach the mask behind it as well.
  EXPECT_EQ(mask, 1);
}

TEST_F(PopupTest, TheBackKeyClosesTheLastPopupShownAndThenNothing) {
  CommonPopupWindow* a = manager->Get<CommonPopupWindow>();
  CountingPopup* b = manager->Get<CountingPopup>();
  a->Show("A", "first", [] {});
  b->Show();
  Opened();
  EXPECT_EQ(controller->lastPopupNeedBack.get(), b);
  BackKey();
  EXPECT_FALSE(b->IsOpen);
  EXPECT_TRUE(a->IsOpen);
  // Closing b empties the record and does not fall back to a, although a is still open. The next
  // press therefore finds nothing to close, and a stays up.
  EXPECT_EQ(controller->lastPopupNeedBack.get(), nullptr);
  BackKey();
  EXPECT_TRUE(a->IsOpen);
  EXPECT_FALSE(controller->CheckBackButtonCondition());
}

TEST_F(PopupTest, APopupOpenedFromACloseCallbackKeepsTheBackKey) {
  CommonPopupWindow* a = manager->Get<CommonPopupWindow>();
  CountingPopup* b = manager->Get<CountingPopup>();
  // b is shown while a is still closing. The controller must not clear its record after this
  // callback has run, or it would forget b and the second press would do nothing.
  a->onCloseCb.Add([&] { b->Show(); });
  a->Show("A", "first", [] {});
  Opened();
  BackKey();
  EXPECT_FALSE(a->IsOpen);
  EXPECT_TRUE(b->IsOpen);
  EXPECT_EQ(controller->lastPopupNeedBack.get(), b);
  BackKey();
  EXPECT_FALSE(b->IsOpen);
}

TEST_F(PopupTest, HideAllClosesEveryPopupMadeSoFar) {
  CommonPopupWindow* a = manager->Get<CommonPopupWindow>();
  CountingPopup* b = manager->Get<CountingPopup>();
  a->Show("A", "", [] {});
  b->Show();
  // Both popups are still sliding in at this point, and the call closes them at once, without a
  // frame in between.
  manager->HideAll();
  EXPECT_FALSE(a->IsOpen);
  EXPECT_FALSE(b->IsOpen);
  EXPECT_FALSE(a->gameObject().activeSelf());
}

TEST_F(PopupTest, YesNoAndSimpleMessageButtons) {
  YesNoPopupWindow* yesNo = manager->Get<YesNoPopupWindow>();
  ASSERT_NE(yesNo, nullptr);
  int yes = 0, no = 0;
  yesNo->Show("Q", "Sure?", [&] { ++yes; }, [&] { ++no; });
  EXPECT_EQ(yesNo->messageText->text, "Sure?");
  yesNo->yesButton->onClick.Invoke();
  yesNo->noButton->onClick.Invoke();
  EXPECT_EQ(yes, 1);
  EXPECT_EQ(no, 1);
  // With both actions given, neither button closes the popup; the action has to do that itself.
  EXPECT_TRUE(yesNo->IsOpen);
  // Without a no-action the no button closes.
  yesNo->Show("Q", "Sure?", [&] { ++yes; });
  yesNo->noButton->onClick.Invoke();
  EXPECT_FALSE(yesNo->IsOpen);
  yesNo->Show("Q", "Sure?", [&] { ++yes; }, [&] { ++no; });
  yesNo->mask->onClick.Invoke();
  EXPECT_FALSE(yesNo->IsOpen);
  // Closing through the mask does not count as a no: the total is still the 1 from the earlier
  // press.
  EXPECT_EQ(no, 1);

  SimpleMessagePopupWindow* message = manager->Get<SimpleMessagePopupWindow>();
  ASSERT_NE(message, nullptr);
  std::vector<std::string> log;
  message->onCloseCb.Add([&] { log.push_back("closed"); });
  message->Show("Hi", "Text", [&] { log.push_back("onOk"); });
  message->okButton->onClick.Invoke();
  EXPECT_FALSE(message->IsOpen);
  // The close callbacks run before the OK action, so that action finds the popup already closed.
  EXPECT_EQ(log, (std::vector<std::string>{"closed", "onOk"}));
  // The close button still only closes.
  message->Show("Hi", "Text", [&] { log.push_back("onOk"); });
  message->xCloseButton->onClick.Invoke();
  EXPECT_FALSE(message->IsOpen);
  // Nothing is added by the second closing. The close button does not run onOk, and the close
  // callback was used up the first time.
  EXPECT_EQ(log, (std::vector<std::string>{"closed", "onOk"}));
}

TEST_F(PopupTest, ImageMessageWithoutPictureOrWithABadAddress) {
  ImageMessagePopupWindow* popup = manager->Get<ImageMessagePopupWindow>();
  ASSERT_NE(popup, nullptr);
  // With 0 as the address the picture's object is switched off. The last argument alone decides
  // whether the new icon shows.
  popup->Show("News", "Nothing to see", "0", true);
  EXPECT_TRUE(popup->IsOpen);
  EXPECT_FALSE(popup->rawImage->gameObject().activeSelf());
  EXPECT_TRUE(popup->newIcon->activeSelf());
  popup->Hide(false);

  engine::LogCapture log;
  popup->Show("News", "A picture", "ftp://example.invalid/a.png", false);
  // The picture's object is switched on before the outcome of the download is known.
  EXPECT_TRUE(popup->rawImage->gameObject().activeSelf());
  EXPECT_FALSE(popup->newIcon->activeSelf());
  // The failure is logged once within these two frames. It leaves the popup open and the picture
  // without a texture, so a bad address does not cost the user the message.
  host.Frames(2);
  EXPECT_EQ(log.Count("can't download imageURL: ftp://example.invalid/a.png"), 1);
  EXPECT_TRUE(popup->IsOpen);
  EXPECT_FALSE(popup->rawImage->texture.valid());
}

}  // namespace
}  // namespace kelvora::ui_kit_test
