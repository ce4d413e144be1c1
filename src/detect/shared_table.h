// A table of names that the detector's walk saves around every function and
// class and changes seldom: copies share one value until one of them changes,
// so saving and restoring it costs a reference count, not a copy of the table.
#pragma once
#include <memory>
#include <string_view>
#include <utility>

namespace brevant::detect {

// `Table` is an ordered set or map with transparent lookups. Not for sharing
// between threads (the detector's state never is).
template <class Table>
class SharedTable {
 public:
  const Table& get() const {
    static const Table kEmpty;
    return value_ ? *value_ : kEmpty;
  }
  bool empty() const { return !value_ || value_->empty(); }
  bool contains(std::string_view name) const { return value_ && value_->contains(name); }

  // The table to change, copied first when another copy shares it.
  Table& edit() {
    if (!value_) {
      value_ = std::make_shared<Table>();
    } else if (value_.use_count() > 1) {
      value_ = std::make_shared<Table>(*value_);
    }
    return *value_;
  }

  // Set tables only: adds the name; a name already there changes nothing and copies nothing.
  template <class Name>
  void insert(Name&& name) {
    if (!contains(name)) edit().insert(std::forward<Name>(name));
  }
  // Removes the name's entry; an absent name changes nothing and copies nothing.
  void erase(std::string_view name) {
    if (!contains(name)) return;
    Table& table = edit();
    table.erase(table.find(name));
  }

 private:
  std::shared_ptr<Table> value_;  // null while empty and never edited
};

}  // namespace brevant::detect
