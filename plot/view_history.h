#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace plot {

// What the figure shows: the shared time range and each panel's value range.
struct View {
  double x_lower = 0, x_upper = 0;
  std::vector<std::pair<double, double>> y;  // per panel, top to bottom

  bool operator==(const View&) const = default;
};

// Home, Back and Forward through the views a user has visited, as browsers
// and plotting toolbars keep them. Entry 0 is home.
class ViewHistory {
 public:
  // Starts over with `home` as the only view.
  void reset(View home) {
    m_views = {std::move(home)};
    m_current = 0;
  }

  // Records a view the user arrived at; views ahead of the current are dropped.
  // A view equal to the current one is not recorded twice.
  void push(View v) {
    if (!m_views.empty() && m_views[m_current] == v) return;
    if (!m_views.empty()) m_views.resize(m_current + 1);
    m_views.push_back(std::move(v));
    m_current = m_views.size() - 1;
  }

  // Replaces the current view, for a gesture still under way (wheel steps).
  void amend(View v) {
    if (m_views.empty() || m_current == 0) return push(std::move(v));
    m_views.resize(m_current + 1);
    m_views[m_current] = std::move(v);
  }

  bool canBack() const { return m_current > 0; }
  bool canForward() const { return m_current + 1 < m_views.size(); }

  const View& back() {
    if (canBack()) --m_current;
    return m_views[m_current];
  }
  const View& forward() {
    if (canForward()) ++m_current;
    return m_views[m_current];
  }
  // Goes to the home view as a new step, so Back returns to where the user was.
  const View& home() {
    View first = m_views.front();
    push(std::move(first));
    return m_views[m_current];
  }

  const View& current() const { return m_views[m_current]; }
  const View& homeView() const { return m_views.front(); }
  std::size_t size() const { return m_views.size(); }

 private:
  std::vector<View> m_views{View{}};
  std::size_t m_current = 0;
};

}  // namespace plot
