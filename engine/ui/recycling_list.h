// SPDX-License-Identifier: MIT
// RecyclingList: a vertical list of any number of rows of their own heights
// that keeps cells only for the visible rows. A delegate gives the row count,
// each row's height and the cell of a row; cells leaving the view go back to
// a pool per template and are handed out again for rows coming into view.
// Sits on a ScrollRect's object (drag, inertia, elastic edges).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"
#include "engine/ui/scroll_rect.h"

namespace engine {

class RecyclingList;

// The component on a cell's root object.
class RecyclingCell : public Component {
 public:
  // Cells are recycled per identifier (the template's).
  std::string cellIdentifier;
  int dataIndex = -1;  // the row shown
  int cellIndex = -1;  // the row's place among the visible cells
  bool active = false;
  RectTransform& rectTransform() const;
  // Redraws the cell's content for its row; RefreshActiveCellViews calls it.
  virtual void RefreshCellView() {}
};

// How to make a new cell of a kind.
struct CellTemplate {
  std::string identifier;
  // Builds the cell's object under `parent` (the list's content) and returns its cell.
  std::function<RecyclingCell&(RectTransform& parent)> build;
};

class IRecyclingListDelegate {
 public:
  virtual ~IRecyclingListDelegate() = default;
  virtual int GetNumberOfCells(RecyclingList& list) = 0;
  // Canvas units.
  virtual float GetCellViewSize(RecyclingList& list, int dataIndex) = 0;
  // Usually list.GetCellView(template) and fill it for the row.
  virtual RecyclingCell& GetCellView(RecyclingList& list, int dataIndex, int cellIndex) = 0;
};

class RecyclingList final : public Component, public IPointerDownInsideHandler {
 public:
  float spacing = 0;
  float paddingTop = 0;
  float paddingBottom = 0;
  // Runs after every change of the scroll position (canvas units from the top).
  UiEvent<float> onScrolled;

  // The delegate must outlive its use; when it is an engine Object the list
  // stops using it once that object is destroyed.
  void SetDelegate(IRecyclingListDelegate* d);
  IRecyclingListDelegate* delegate() const;

  // A recycled cell of the template's kind, or a new one.
  RecyclingCell& GetCellView(const CellTemplate& tmpl);

  // Asks the delegate for every row again and rebuilds the visible cells;
  // the view starts at `scrollPositionFactor` (0 top .. 1 bottom).
  void ReloadData(float scrollPositionFactor = 0);
  // ReloadData for a delegate whose row heights follow from the rows' positions alone, so that a
  // reload changes at most the number of rows (a search over a long list): the heights already
  // known are kept and only rows past them are asked for. A change of delegate, spacing or top
  // padding asks for every row again.
  void ReloadRows(float scrollPositionFactor = 0);
  // Calls RefreshCellView on every visible cell, keeping the scroll position.
  void RefreshActiveCellViews();
  // Scrolls so that row `dataIndex` sits at `scrollerOffset` (0 top .. 1
  // bottom of the view), the cell's own point `cellOffset` (0 top .. 1
  // bottom) aligned there; with `useSpacing` the gap above the row shows too.
  // Animated over `duration` seconds of game time with `ease`; 0: at once.
  void JumpToDataIndex(int dataIndex, float scrollerOffset = 0, float cellOffset = 0, bool useSpacing = true,
                       Ease ease = Ease::Linear, float duration = 0, std::function<void()> onComplete = {});

  // Canvas units of content above the view's top edge.
  float scrollPosition() const;
  void SetScrollPosition(float position);
  // The largest scroll position (content height less the view's).
  float scrollSize() const;
  // 0 at the top .. 1 at the bottom.
  float normalizedScrollPosition() const;
  void SetNormalizedScrollPosition(float t);

  int numberOfCells() const { return static_cast<int>(heights_.size()); }
  // The visible rows, first..last inclusive; last < first when none.
  int startDataIndex() const { return start_; }
  int endDataIndex() const { return end_; }
  const std::vector<Ref<RecyclingCell>>& activeCells() const { return active_; }
  // Cells built since the list was made (never decreases).
  int createdCellCount() const { return created_; }
  float viewHeight() const;
  float contentHeight() const;
  // Top of a row from the content's top, canvas units.
  float RowOffset(int dataIndex) const;
  // The row at a content offset from the top (clamped to the rows).
  int RowAt(float offset) const;

  ScrollRect& scrollRect() const;

  void Awake() override;
  void LateUpdate() override;
  // A finger on the list ends a jump under way, as it stops a coasting list.
  void OnPointerDownInside(PointerEventData& e) override;
  void OnDestroy() override;

 private:
  void Reload(float scrollPositionFactor, bool keepKnownHeights);
  void LayoutContent();
  void UpdateVisible(bool force);
  void Recycle(RecyclingCell& cell);

  IRecyclingListDelegate* delegate_ = nullptr;
  std::shared_ptr<detail::Liveness> delegateLiveness_;
  std::vector<float> heights_;
  std::vector<float> offsets_;  // top of each row
  // What the heights and offsets were laid out with.
  IRecyclingListDelegate* heightsOf_ = nullptr;
  float heightsSpacing_ = 0, heightsPaddingTop_ = 0;
  std::vector<Ref<RecyclingCell>> active_;
  std::vector<Ref<RecyclingCell>> pool_;
  int start_ = 0, end_ = -1;
  int created_ = 0;
  float lastPosition_ = -1;
  float lastViewHeight_ = -1;
  TweenHandle jump_;
  int scrollListener_ = 0;
};

}  // namespace engine
