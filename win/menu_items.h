// The items of a menu popup, in order, found by command number. Deleting by
// command stays cheap for the thousands of track items a header can announce.

#pragma once

#include <iterator>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class MenuItems {
  public:
    struct Item {
        std::string text;
        int command;
    };

    std::size_t size() const { return items_.size(); }

    void append(const std::string& text, int command) {
        auto it = items_.insert(items_.end(), Item{text, command});
        by_command_.emplace(command, it);  // a repeated number keeps its first item
    }

    // Removes the first item with this command; false when there is none.
    bool remove(int command) {
        auto found = by_command_.find(command);
        if (found == by_command_.end()) return false;
        items_.erase(found->second);
        by_command_.erase(found);
        return true;
    }

    std::vector<Item> items() const { return {items_.begin(), items_.end()}; }

  private:
    std::list<Item> items_;
    std::unordered_map<int, std::list<Item>::iterator> by_command_;
};
