// SPDX-License-Identifier: MIT
#include "engine/ui/recycling_list.h"

#include <algorithm>
#include <cmath>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/tween/tweens.h"
#include "engine/ui/layout.h"

namespace engine {

RectTransform& RecyclingCell::rectTransform() const { return static_cast<RectTransform&>(transform()); }

void RecyclingList::SetDelegate(IRecyclingListDelegate* d) {
  // Another delegate (or a new one where a destroyed one was) has heights of its own.
  if (d != delegate() || !d) heightsOf_ = nullptr;
  delegate_ = d;
  const auto* object = dynamic_cast<const Object*>(d);
  delegateLiveness_ = object ? object->liveness() : nullptr;
}

IRecyclingListDelegate* RecyclingList::delegate() const {
  if (delegateLiveness_ && !delegateLiveness_->alive) return nullptr;
  return delegate_;
}

ScrollRect& RecyclingList::scrollRect() const { return *GetComponent<ScrollRect>(); }

void RecyclingList::Awake() {
  if (!GetComponent<ScrollRect>()) {
    Debug::LogError("RecyclingList on " + gameObject().ToString() + " needs a ScrollRect on the same object");
  }
}

float RecyclingList::viewHeight() const {
  auto* s = GetComponent<ScrollRect>();
  return s ? s->ViewBounds().height : 0;
}

float RecyclingList::contentHeight() const {
  if (heights_.empty()) return paddingTop + paddingBottom;
  return offsets_.back() + heights_.back() + paddingBottom;
}

float RecyclingList::RowOffset(int dataIndex) const {
  if (heights_.empty()) return paddingTop;
  return offsets_[std::clamp(dataIndex, 0, numberOfCells() - 1)];
}

int RecyclingList::RowAt(float offset) const {
  if (offsets_.empty()) return -1;
  auto it = std::upper_bound(offsets_.begin(), offsets_.end(), offset);
  if (it == offsets_.begin()) return 0;
  return static_cast<int>(it - offsets_.begin()) - 1;
}

float RecyclingList::scrollPosition() const {
  auto* s = GetComponent<ScrollRect>();
  RectTransform* c = s ? s->content.get() : nullptr;
  return c ? c->anchoredPosition.y : 0;
}

void RecyclingList::SetScrollPosition(float position) {
  auto* s = GetComponent<ScrollRect>();
  RectTransform* c = s ? s->content.get() : nullptr;
  if (!c) return;
  c->anchoredPosition.y = std::clamp(position, 0.0f, scrollSize());
  UpdateVisible(false);
}

float RecyclingList::scrollSize() const { return std::max(0.0f, contentHeight() - viewHeight()); }

float RecyclingList::normalizedScrollPosition() const {
  const float size = scrollSize();
  return size > 0 ? std::clamp(scrollPosition() / size, 0.0f, 1.0f) : 0.0f;
}

void RecyclingList::SetNormalizedScrollPosition(float t) { SetScrollPosition(std::clamp(t, 0.0f, 1.0f) * scrollSize()); }

RecyclingCell& RecyclingList::GetCellView(const CellTemplate& tmpl) {
  for (auto it = pool_.begin(); it != pool_.end(); ++it) {
    RecyclingCell* cell = it->get();
    if (cell && cell->cellIdentifier == tmpl.identifier) {
      pool_.erase(it);
      return *cell;
    }
  }
  auto* s = GetComponent<ScrollRect>();
  RectTransform* content = s ? s->content.get() : nullptr;
  RecyclingCell& cell = tmpl.build(content ? *content : static_cast<RectTransform&>(transform()));
  cell.cellIdentifier = tmpl.identifier;
  ++created_;
  return cell;
}

void RecyclingList::Recycle(RecyclingCell& cell) {
  cell.active = false;
  cell.dataIndex = -1;
  cell.gameObject().SetActive(false);
  pool_.emplace_back(&cell);
}

void RecyclingList::LayoutContent() {
  auto* s = GetComponent<ScrollRect>();
  RectTransform* c = s ? s->content.get() : nullptr;
  if (!c) return;
  // Rows hang from the content's top edge; the scroll position is its y.
  c->anchorMin = {0, 1};
  c->anchorMax = {1, 1};
  c->pivot = {0.5f, 1};
  c->sizeDelta = {c->sizeDelta.x, contentHeight()};
}

void RecyclingList::ReloadData(float scrollPositionFactor) { Reload(scrollPositionFactor, false); }

void RecyclingList::ReloadRows(float scrollPositionFactor) { Reload(scrollPositionFactor, true); }

void RecyclingList::Reload(float scrollPositionFactor, bool keepKnownHeights) {
  jump_.Kill();
  for (auto& ref : active_) {
    if (RecyclingCell* cell = ref.get()) Recycle(*cell);
  }
  active_.clear();
  IRecyclingListDelegate* d = delegate();
  const int n = d ? std::max(0, d->GetNumberOfCells(*this)) : 0;
  const bool sameLayout = keepKnownHeights && d == heightsOf_ && spacing == heightsSpacing_ && paddingTop == heightsPaddingTop_;
  // A row's top does not depend on the rows after it: the known prefix stays as it was.
  const std::size_t kept = sameLayout ? std::min(heights_.size(), static_cast<std::size_t>(n)) : 0;
  heights_.resize(kept);
  offsets_.resize(kept);
  heights_.reserve(n);
  offsets_.reserve(n);
  heightsOf_ = d;
  heightsSpacing_ = spacing;
  heightsPaddingTop_ = paddingTop;
  // Summed as a whole reload sums them, so that both give the same offsets.
  float y = kept > 0 ? offsets_.back() + (heights_.back() + spacing) : paddingTop;
  for (int i = static_cast<int>(kept); i < n; ++i) {
    const float h = std::max(0.0f, d->GetCellViewSize(*this, i));
    offsets_.push_back(y);
    heights_.push_back(h);
    y += h + (i + 1 < n ? spacing : 0);
  }
  LayoutContent();
  if (auto* s = GetComponent<ScrollRect>()) s->StopMovement();
  start_ = 0;
  end_ = -1;
  auto* s = GetComponent<ScrollRect>();
  if (RectTransform* c = s ? s->content.get() : nullptr) {
    c->anchoredPosition.y = std::clamp(scrollPositionFactor, 0.0f, 1.0f) * scrollSize();
  }
  UpdateVisible(true);
}

void RecyclingList::RefreshActiveCellViews() {
  for (auto& ref : active_) {
    if (RecyclingCell* cell = ref.get()) cell->RefreshCellView();
  }
}

void RecyclingList::JumpToDataIndex(int dataIndex, float scrollerOffset, float cellOffset, bool useSpacing, Ease ease,
                                    float duration, std::function<void()> onComplete) {
  jump_.Kill();
  if (heights_.empty()) {
    if (onComplete) onComplete();
    return;
  }
  const int row = std::clamp(dataIndex, 0, numberOfCells() - 1);
  float target = offsets_[row] + cellOffset * heights_[row] - scrollerOffset * viewHeight();
  if (useSpacing && row > 0) target -= spacing;
  target = std::clamp(target, 0.0f, scrollSize());
  if (auto* s = GetComponent<ScrollRect>()) s->StopMovement();
  if (duration <= 0) {
    SetScrollPosition(target);
    if (onComplete) onComplete();
    return;
  }
  jump_ = Tweens::To([this] { return scrollPosition(); }, [this](float v) { SetScrollPosition(v); }, target, duration)
              .SetEase(ease)
              .SetTarget(static_cast<const Object*>(this))
              .OnComplete([done = std::move(onComplete)] {
                if (done) done();
              });
}

void RecyclingList::UpdateVisible(bool force) {
  const int n = numberOfCells();
  const float view = viewHeight();
  const float top = scrollPosition();
  int first = 0, last = -1;
  if (n > 0 && view > 0) {
    const float from = std::max(top, 0.0f);
    const float to = std::min(top + view, contentHeight());
    if (to > from) {
      first = RowAt(from);
      // A view edge in the gap after a row does not show that row.
      if (first < n - 1 && from >= offsets_[first] + heights_[first]) ++first;
      last = RowAt(std::nextafter(to, -1e30f));
      if (last < first) last = first;
    }
  }
  lastPosition_ = top;
  lastViewHeight_ = view;
  if (!force && first == start_ && last == end_) return;
  start_ = first;
  end_ = last;
  // Give back the cells that left before asking for new ones, so they are reused.
  std::vector<Ref<RecyclingCell>> keep;
  for (auto& ref : active_) {
    RecyclingCell* cell = ref.get();
    if (!cell) continue;
    if (cell->dataIndex < first || cell->dataIndex > last) {
      Recycle(*cell);
    } else {
      keep.push_back(ref);
    }
  }
  active_ = std::move(keep);
  IRecyclingListDelegate* d = delegate();
  if (!d) return;
  std::vector<Ref<RecyclingCell>> now;
  std::size_t k = 0;
  for (int row = first; row <= last; ++row) {
    while (k < active_.size() && active_[k]->dataIndex < row) ++k;
    RecyclingCell* cell = nullptr;
    if (k < active_.size() && active_[k]->dataIndex == row) {
      cell = active_[k].get();
    } else {
      cell = &d->GetCellView(*this, row, row - first);
      std::erase_if(pool_, [cell](const Ref<RecyclingCell>& r) { return r.get() == cell; });
      cell->dataIndex = row;
      cell->active = true;
      if (!cell->gameObject().activeSelf()) cell->gameObject().SetActive(true);
    }
    cell->cellIndex = row - first;
    RectTransform& rt = cell->rectTransform();
    rt.anchorMin = {0, 1};
    rt.anchorMax = {1, 1};
    rt.pivot = {0.5f, 1};
    rt.anchoredPosition = {0, -offsets_[row]};
    rt.sizeDelta = {0, heights_[row]};
    now.emplace_back(cell);
  }
  active_ = std::move(now);
}

void RecyclingList::LateUpdate() {
  auto* s = GetComponent<ScrollRect>();
  if (!s) return;
  if (jump_.IsActive() && s->dragging()) jump_.Kill();
  const float top = scrollPosition();
  const float view = viewHeight();
  if (top == lastPosition_ && view == lastViewHeight_) return;
  const bool resized = view != lastViewHeight_;
  UpdateVisible(resized);
  onScrolled.Invoke(top);
}

void RecyclingList::OnPointerDownInside(PointerEventData&) { jump_.Kill(); }

void RecyclingList::OnDestroy() { jump_.Kill(); }

}  // namespace engine
