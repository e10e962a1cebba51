#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hourloom {

// What a window passes on to its page. A page still loading has no listeners:
// an event sent then would be lost, so it is held (only the latest payload of
// each event matters) until the page's first message, which it sends once its
// start-up code has registered its listeners. Every host follows this rule.
class PageEvents {
 public:
  struct Event {
    std::string name;
    std::string payload_json;
  };

  // A page is loading (the first or again): nothing is delivered to it until
  // it speaks. What is held stays held: it is still the latest news.
  void page_loading() { listening_ = false; }
  // The page is gone: a page made later asks for what it needs.
  void page_gone();
  // The page's message arrived; the events to deliver now, in the order first held.
  [[nodiscard]] std::vector<Event> page_spoke();
  // True when the event is to be delivered now; else it was held.
  [[nodiscard]] bool accept(const std::string& name, const std::string& payload_json);

  bool listening() const { return listening_; }

 private:
  bool listening_ = false;
  std::vector<Event> held_;
};

}  // namespace hourloom
