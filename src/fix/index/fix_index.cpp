#include "fix/index/fix_index.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fix/index/class_order.h"
#include "fix/index/class_shapes.h"
#include "fix/index/dataclass_vetoes.h"
#include "fix/index/foreign_new_bases.h"
#include "fix/index/outside_bases.h"
#include "fix/index/star_reexports.h"
#include "model/bindings.h"
#include "model/module_resolution.h"
#include "python/parser.h"
#include "support/builder_free_lists.h"
#include "support/source_text.h"
#include "support/worker_pool.h"

namespace brevant::fix {

namespace fs = std::filesystem;

namespace {

std::string simple_name(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

const fs::path& module_path_of(const support::PathMap<fs::path>& canonical_paths, const fs::path& path) {
  auto found = canonical_paths.find(path);
  return found == canonical_paths.end() ? path : found->second;
}

// The module path of each checked file, by its place in the file list: the
// values of FixIndex::canonical_paths, looked up once per file.
using ModulePaths = std::vector<const fs::path*>;

// What a module's class statements add to the index beside its record,
// entered once indexing is done: nothing reads it before constructor targets.
struct ClassNotes {
  std::vector<std::string> foreign_new_classes;
  ClassShapes class_shapes;
  std::vector<LibraryHookClass> library_hook_classes;
};

// One checked module read, parsed and bound, ready to be recorded. Nothing
// here depends on the index, so modules are prepared in parallel.
struct PreparedModule {
  std::unique_ptr<std::string> text;  // the parse tree refers into it
  python::ParsedModule module;
  model::Bindings bindings;
  model::NameSet class_qualnames;
  std::vector<std::string> analysed_classes;  // what recording adds to class_members
  ClassNotes notes;
  StarImportPlan star_imports;
  size_t builder = 0;  // the slot of the thread that prepared it
};

// Modules and records are built on one thread of the pipeline and dropped on
// another: each goes back to the thread that built it to be freed.
struct IndexingFrees {
  support::BuilderFreeLists<PreparedModule> modules;
  support::BuilderFreeLists<model::DefinitionIndex> records;

  void free_own() {
    modules.free_own();
    records.free_own();
  }
  // A prepared module goes back to the thread named in it.
  void give_back(std::unique_ptr<PreparedModule> module) {
    if (module == nullptr) return;
    const size_t builder = module->builder;
    modules.give_back(builder, std::move(module));
  }
};

using StarPlans = std::vector<std::pair<fs::path, StarImportPlan>>;

// Null for a file that cannot be read or parsed: it contributes nothing.
std::unique_ptr<PreparedModule> prepare_module(const FixIndex& fix_index, const fs::path& path,
                                               const fs::path& module_path, IndexingFrees& frees) {
  frees.free_own();
  model::ImportCache& cache = *fix_index.import_cache;
  auto prepared = std::make_unique<PreparedModule>();
  prepared->builder = frees.modules.this_slot();
  // A module that an earlier one imports was parsed then for its names (the
  // same file, under its canonical path).
  if (std::optional<model::ParsedSource> kept = cache.take_parsed_module(module_path)) {
    prepared->text = std::move(kept->text);
    prepared->module = std::move(kept->module);
  } else {
    auto text = support::read_source(path);
    if (!text) return nullptr;
    prepared->text = std::make_unique<std::string>(std::move(*text));
    auto module = python::parse_module_tree(*prepared->text);
    if (!module) return nullptr;
    prepared->module = std::move(*module);
  }
  cache.add_module_facts(module_path, prepared->module.body);
  model::collect_bindings(prepared->module.body, module_path, fix_index.canonical_files, prepared->bindings, &cache);
  // The imports inside functions and classes, which indexing resolves one by
  // one on the main thread, are resolved here ahead of it.
  model::warm_import_cache(prepared->module.body, module_path, fix_index.canonical_files, cache);
  model::collect_class_qualnames(prepared->module.body, std::nullopt, prepared->class_qualnames);
  // The classes that recording analyses, walked for once.
  const std::vector<model::AnalysedClass> classes = model::analysed_classes(prepared->module.body);
  prepared->analysed_classes.reserve(classes.size());
  for (const model::AnalysedClass& cls : classes) prepared->analysed_classes.push_back(cls.qualname);
  LibraryBases bases = library_bases(prepared->module.body, classes);
  prepared->notes.foreign_new_classes = std::move(bases.foreign_new_classes);
  prepared->notes.class_shapes = class_shapes(prepared->module.body, classes);
  prepared->notes.library_hook_classes = std::move(bases.hook_classes);
  prepared->star_imports = plan_star_imports(prepared->module.body, module_path, fix_index.canonical_files, &cache);
  return prepared;
}

// Records one prepared module straight into the index: for a module whose
// path another checked file shares, since both write the same entries. Runs in
// file order, when the index holds the modules before it.
void record_module(FixIndex& fix_index, const fs::path& module_path, PreparedModule& prepared) {
  model::index_module_definitions(prepared.module.body, module_path, fix_index.canonical_files, prepared.bindings,
                                  model::EnclosingScope{}, prepared.class_qualnames, false, fix_index.index,
                                  fix_index.import_cache.get());
  for (auto& [name, binding] : prepared.bindings)
    fix_index.index.bindings.insert_or_assign(model::ModuleNameKey{module_path, name}, std::move(binding));
}

// Records one prepared module into an index of its own, on the worker pool.
// What the run's index already knows decides how a module is recorded only
// through its known classes (an attribute `a.B` resolves to a class of
// another module only when that class has been analysed), and which classes
// a module analyses follows from its syntax alone: `earlier` lists them for
// every module before this one.
std::unique_ptr<model::DefinitionIndex> record_apart(const FixIndex& fix_index, const fs::path& module_path,
                                                     PreparedModule& prepared, const model::EarlierClasses& earlier,
                                                     size_t position) {
  auto record = std::make_unique<model::DefinitionIndex>();
  model::index_module_apart(prepared.module.body, module_path, fix_index.canonical_files, prepared.bindings,
                            prepared.class_qualnames, earlier, position, *record, fix_index.import_cache.get());
  for (auto& [name, binding] : prepared.bindings)
    record->bindings.emplace_hint(record->bindings.end(), model::ModuleNameKey{module_path, name}, std::move(binding));
  return record;
}

using PreparedBatch = std::vector<std::unique_ptr<PreparedModule>>;

// Files [first, first + count) prepared on the worker pool.
PreparedBatch prepare_batch(const FixIndex& fix_index, const std::vector<fs::path>& files,
                            const ModulePaths& module_paths, size_t first, size_t count, IndexingFrees& frees) {
  return support::parallel_map_index(
      count, [&](size_t i) { return prepare_module(fix_index, files[first + i], *module_paths[first + i], frees); });
}

// The files prepared beside registering the targets.
constexpr size_t kBatch = 128;

// Whether each file's module path is that of no other file.
std::vector<bool> unshared_module_paths(const ModulePaths& module_paths) {
  support::PathMap<size_t> uses;
  std::vector<size_t*> count_of(module_paths.size());
  for (size_t i = 0; i < module_paths.size(); ++i) count_of[i] = &++uses[*module_paths[i]];
  std::vector<bool> unshared(module_paths.size());
  for (size_t i = 0; i < module_paths.size(); ++i) unshared[i] = *count_of[i] == 1;
  return unshared;
}

// One checked file on its way into the index.
struct Slot {
  std::unique_ptr<PreparedModule> prepared;        // null once recorded, or for a file that adds nothing
  std::unique_ptr<model::DefinitionIndex> record;  // of a module recorded apart
  size_t record_builder = 0;
  StarImportPlan star_imports;
};

// Enters every module's notes, in file order.
void enter_class_notes(model::DefinitionIndex& index, const ModulePaths& module_paths, std::vector<ClassNotes>& notes) {
  for (size_t i = 0; i < notes.size(); ++i) {
    const fs::path& module_path = *module_paths[i];
    ClassNotes& note = notes[i];
    for (std::string& qualname : note.foreign_new_classes)
      index.foreign_new_classes.insert(ClassKey{module_path, std::move(qualname)});
    for (std::string& qualname : note.class_shapes.replaceable)
      index.replaceable_classes.insert(ClassKey{module_path, std::move(qualname)});
    for (std::string& name : note.class_shapes.stored_attributes) index.stored_attribute_names.insert(std::move(name));
    for (auto& [qualname, names] : note.class_shapes.receiver_attributes)
      index.receiver_attributes[ClassKey{module_path, std::move(qualname)}].insert(
          std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    for (LibraryHookClass& hooked : note.library_hook_classes) {
      index.library_hook_classes.insert_or_assign(ClassKey{module_path, std::move(hooked.qualname)},
                                                  std::move(hooked.methods));
    }
  }
  notes.clear();
}

// How many files are between being read and being merged at any time: the
// bound on the parse trees held at once.
constexpr size_t kFilesInFlight = 256;

// Indexes every checked file, each going through a pipeline on the worker
// pool: it is read, parsed and bound (in parallel, as the first batch was
// already); its analysed classes are noted (in file order); it is recorded
// into an index of its own (in parallel); and its record is merged into the
// run's index (in file order). Recording reads only its own module and the
// classes noted for the modules before it, which are all noted by then;
// preparing reads nothing that merging writes, and the import cache answers
// alike whoever asks first. A module whose path another checked file shares
// is recorded straight into the index when its turn to merge comes, since
// both write the same entries. The first batch comes prepared, with the
// import cache keeping the modules it parses. Returns the star imports of the
// modules that have any; their class notes are left in `notes`.
StarPlans index_checked_files(FixIndex& fix_index, const std::vector<fs::path>& files, const ModulePaths& module_paths,
                              PreparedBatch first_batch, IndexingFrees& frees, std::vector<ClassNotes>& notes) {
  StarPlans star_plans;
  notes.resize(files.size());
  const std::vector<bool> unshared = unshared_module_paths(module_paths);
  // Places: 0 for the classes of fixed methods, registered before indexing;
  // file i at i + 1.
  model::EarlierClasses earlier;
  {
    // The classes of one module follow each other in the map: added together.
    std::vector<std::string> qualnames;
    const fs::path* module = nullptr;
    for (const auto& entry : fix_index.index.class_members) {
      if (module != nullptr && entry.first.path.native() != module->native()) {
        earlier.add(0, *module, qualnames);
        qualnames.clear();
      }
      module = &entry.first.path.get();
      qualnames.push_back(entry.first.qualname);
    }
    if (module != nullptr) earlier.add(0, *module, qualnames);
  }

  std::vector<Slot> slots(files.size());
  const size_t prepared_first = first_batch.size();
  for (size_t i = 0; i < prepared_first; ++i) slots[i].prepared = std::move(first_batch[i]);
  size_t next = 0;
  tbb::parallel_pipeline(
      kFilesInFlight,
      tbb::make_filter<void, size_t>(tbb::filter_mode::serial_in_order, [&](tbb::flow_control& control) -> size_t {
        if (next == files.size()) control.stop();
        return next++;
      }) & tbb::make_filter<size_t, size_t>(tbb::filter_mode::parallel, [&](size_t i) {
        if (i >= prepared_first) slots[i].prepared = prepare_module(fix_index, files[i], *module_paths[i], frees);
        return i;
      }) & tbb::make_filter<size_t, size_t>(tbb::filter_mode::serial_in_order, [&](size_t i) {
        if (slots[i].prepared) earlier.add(i + 1, *module_paths[i], slots[i].prepared->analysed_classes);
        return i;
      }) & tbb::make_filter<size_t, size_t>(tbb::filter_mode::parallel, [&](size_t i) {
        // Dropped with its parse tree once recorded; only its
        // star imports are kept for later.
        Slot& slot = slots[i];
        if (!slot.prepared || !unshared[i]) return i;
        frees.free_own();
        slot.record = record_apart(fix_index, *module_paths[i], *slot.prepared, earlier, i + 1);
        slot.record_builder = frees.records.this_slot();
        slot.star_imports = std::move(slot.prepared->star_imports);
        notes[i] = std::move(slot.prepared->notes);
        frees.give_back(std::move(slot.prepared));
        return i;
      }) & tbb::make_filter<size_t, void>(tbb::filter_mode::serial_in_order, [&](size_t i) {
        Slot& slot = slots[i];
        const fs::path& module_path = *module_paths[i];
        if (slot.record) {
          model::merge_module_record(fix_index.index, *slot.record);
        } else if (slot.prepared) {
          record_module(fix_index, module_path, *slot.prepared);
          slot.star_imports = std::move(slot.prepared->star_imports);
          notes[i] = std::move(slot.prepared->notes);
        } else {
          return;
        }
        if (!slot.star_imports.empty()) star_plans.emplace_back(module_path, std::move(slot.star_imports));
        // This stage runs in file order, one file at a time: what the
        // file leaves is freed by the threads that built it.
        frees.give_back(std::move(slot.prepared));
        frees.records.give_back(slot.record_builder, std::move(slot.record));
        slot = Slot{};
      }));
  fix_index.import_cache->keep_parsed_modules(false);
  return star_plans;
}

ClassKey through_reexports(const model::DefinitionIndex& index, const ClassKey& key) {
  auto resolved = resolve_reexport(index, key.path, key.qualname);
  return resolved ? std::move(*resolved) : key;
}

// Points every base and metaclass reference at the module that defines the
// class. All new values are computed (on the worker pool) before any is
// stored, so each lookup sees the index as indexing left it; bases go first,
// metaclasses second.
void resolve_class_reexports(model::DefinitionIndex& index) {
  std::vector<const std::pair<const ClassKey, std::vector<ClassKey>>*> base_entries;
  base_entries.reserve(index.class_bases.size());
  for (const auto& entry : index.class_bases) base_entries.push_back(&entry);
  std::vector<std::optional<std::vector<ClassKey>>> new_bases =
      support::parallel_map_index(base_entries.size(), [&](size_t i) -> std::optional<std::vector<ClassKey>> {
        const std::vector<ClassKey>& bases = base_entries[i]->second;
        std::vector<ClassKey> mapped;
        mapped.reserve(bases.size());
        for (const auto& base : bases) mapped.push_back(through_reexports(index, base));
        if (mapped == bases) return std::nullopt;
        return mapped;
      });
  for (size_t i = 0; i < base_entries.size(); ++i)
    if (new_bases[i]) index.class_bases[base_entries[i]->first] = std::move(*new_bases[i]);

  std::vector<std::pair<ClassKey, std::set<ClassKey>>> new_metaclasses;
  for (const auto& [key, metaclasses] : index.metaclasses) {
    std::set<ClassKey> mapped;
    for (const auto& meta : metaclasses) mapped.insert(through_reexports(index, meta));
    if (mapped != metaclasses) new_metaclasses.emplace_back(key, std::move(mapped));
  }
  for (auto& [key, metaclasses] : new_metaclasses) index.metaclasses[key] = std::move(metaclasses);
}

// Registers targets one after another; finish() completes what add() began.
// The check hands them over file by file, so the slots of the module (and of
// the class) of the target before are mostly the ones wanted again: they are
// remembered under the spelling they were found by, and an equal spelling
// finds the same entry. The default keys are gathered by simple name and
// stored by finish(), each name's sorted on the worker pool and then added
// in order; of keys that compare equal the set keeps the one it already
// holds, else the one registered first, as inserting them one by one would.
class TargetRegistrar {
 public:
  explicit TargetRegistrar(model::DefinitionIndex& index) : index_(index) {}

  void add(model::FixTarget target, const fs::path& module_path) {
    std::vector<model::DefaultKey>& keys = pending_keys_[simple_name(target.qualname)];
    for (const auto& removed : target.removed_defaults)
      keys.push_back(model::DefaultKey{target.file, removed.range.start, removed.range.end});

    model::TargetSlots* slots = nullptr;
    if (const auto* method = std::get_if<model::MethodTarget>(&target.kind)) {
      if (class_slots_ == nullptr || class_module_ != module_path.native() || class_name_ != method->class_qualname) {
        class_slots_ = &index_.class_members[ClassKey{module_path, method->class_qualname}];
        class_module_ = module_path.native();
        class_name_ = method->class_qualname;
      }
      slots = class_slots_;
    } else {
      if (module_slots_ == nullptr || module_ != module_path.native()) {
        module_slots_ = &index_.fix_targets[module_path];
        module_ = module_path.native();
      }
      slots = module_slots_;
    }

    if (auto existing = slots->find(target.qualname); existing != slots->end()) {
      existing->second.reset();  // two definitions of one name: calls cannot be tied to either
      return;
    }
    std::string name = target.qualname;
    slots->emplace(std::move(name), std::move(target));
  }

  void finish() {
    std::vector<std::pair<const std::string, std::vector<model::DefaultKey>>*> names;
    names.reserve(pending_keys_.size());
    for (auto& entry : pending_keys_) names.push_back(&entry);
    support::parallel_map_index(names.size(), [&](size_t i) {
      std::vector<model::DefaultKey>& keys = names[i]->second;
      std::stable_sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      return 0;
    });
    for (auto* entry : names) {
      auto& keys = index_.default_keys[entry->first];
      for (model::DefaultKey& key : entry->second) keys.emplace_hint(keys.end(), std::move(key));
      index_.fixed_names.insert(entry->first);
    }
    pending_keys_.clear();
  }

 private:
  model::DefinitionIndex& index_;
  std::unordered_map<std::string, std::vector<model::DefaultKey>> pending_keys_;
  model::TargetSlots* module_slots_ = nullptr;
  std::string module_;
  model::TargetSlots* class_slots_ = nullptr;
  std::string class_module_;
  std::string class_name_;
};

std::vector<model::DefaultKey> keys_of(const model::FixTarget& target) {
  std::vector<model::DefaultKey> keys;
  for (const auto& removed : target.removed_defaults)
    keys.push_back(model::DefaultKey{target.file, removed.range.start, removed.range.end});
  keys.insert(keys.end(), target.inherited_keys.begin(), target.inherited_keys.end());
  return keys;
}

// A generated constructor takes the fields of the dataclasses after its class
// in its order first. When the file of the class cannot tell what they are
// (its target is not rewritable), a refused call keeps their defaults as
// well. A class without a target removes no default of its own, but its
// calls may still rely on the bases' ones: when the nearest dataclass after
// it holds all the others in its own order, its fields come first in the
// same places, and its target stands for the class's calls; otherwise every
// call that may rely on them is refused.
void note_inherited_fields(model::DefinitionIndex& index) {
  TargetRegistrar registrar(index);
  for (const ClassKey& cls : index.generated_init_classes) {
    if (!index.class_bases.contains(cls)) continue;
    const std::vector<GeneratedConstructor> bases = inherited_generated_constructors(index, cls);
    std::vector<model::DefaultKey> inherited;
    for (const GeneratedConstructor& base : bases)
      for (model::DefaultKey& key : keys_of(*base.target)) inherited.push_back(std::move(key));
    if (inherited.empty()) continue;
    const std::string name = generated_constructor_name(cls.qualname);
    model::TargetSlots& slots = index.fix_targets[cls.path];
    if (auto own = slots.find(name); own != slots.end()) {
      if (own->second && !own->second->rewritable) own->second->inherited_keys = std::move(inherited);
      continue;
    }
    const GeneratedConstructor& nearest = bases.front();
    // A field the class defines again has the class's own default (or
    // none) in the base's place: the base's removed one does not stand for it.
    const model::MemberSlots* own_members = model::class_member_slots(index, cls);
    const bool redefines_removed_field =
        own_members != nullptr && std::ranges::any_of(bases, [&](const GeneratedConstructor& base) {
          return std::ranges::any_of(base.target->removed_defaults, [&](const model::RemovedDefault& removed) {
            return own_members->contains(removed.name);
          });
        });
    model::FixTarget stand_in;
    if (nearest.target->rewritable && !redefines_removed_field &&
        inherited_generated_constructors(index, *nearest.cls).size() + 1 == bases.size()) {
      stand_in = *nearest.target;
      if (init_may_be_bypassed(index, cls)) stand_in.rewritable = false;
    } else {
      stand_in.file = nearest.target->file;
      stand_in.kind = model::DataclassConstructorTarget{};
      stand_in.inherited_keys = std::move(inherited);
    }
    stand_in.qualname = name;
    registrar.add(std::move(stand_in), cls.path);
  }
  registrar.finish();
}

// A class called without a constructor target of its own reaches the first
// __init__ of its order: that __init__'s target, copied under the class's
// name, makes the calls of the class rewritable; a generated one reached so
// is taken as the __init__ it is, with the instance before its fields.
// Whether a class gets one does not depend on the targets given to the
// others (each is registered under its own class's name), so they are all
// found on the worker pool first and then registered in class order.
void register_constructor_targets(model::DefinitionIndex& index) {
  note_inherited_fields(index);
  std::vector<const ClassKey*> classes;
  classes.reserve(index.class_bases.size());
  for (const auto& entry : index.class_bases) classes.push_back(&entry.first);

  std::vector<std::optional<model::FixTarget>> constructors =
      support::parallel_map_index(classes.size(), [&](size_t i) -> std::optional<model::FixTarget> {
        const ClassKey& cls = *classes[i];
        if (auto slots = index.fix_targets.find(cls.path);
            slots != index.fix_targets.end() && slots->second.contains(cls.qualname))
          return std::nullopt;
        if (index.generated_init_classes.contains(cls)) return std::nullopt;
        const InitSource init = find_init_source(index, cls, false);
        if (init.target == nullptr) return std::nullopt;

        model::FixTarget constructor = *init.target;
        constructor.qualname = cls.qualname;
        // A dataclass whose fields are not known keeps its own refusal.
        if (init.generated && !constructor.rewritable) return constructor;
        if (init.generated) constructor.positional_names.insert(constructor.positional_names.begin(), "self");
        constructor.kind = model::ConstructorTarget{};
        // A __new__ or a metaclass may make instances without that __init__,
        // or hand it other arguments than the call's.
        if (init_may_be_bypassed(index, cls)) constructor.rewritable = false;
        return constructor;
      });
  TargetRegistrar registrar(index);
  for (size_t i = 0; i < classes.size(); ++i)
    if (constructors[i]) registrar.add(std::move(*constructors[i]), classes[i]->path);
  registrar.finish();
}

}  // namespace

void register_fix_target(model::DefinitionIndex& index, model::FixTarget target, const fs::path& module_path) {
  // The hashed view of the targets no longer holds them all.
  index.fix_target_table = {};
  TargetRegistrar registrar(index);
  registrar.add(std::move(target), module_path);
  registrar.finish();
}

FixIndex build_fix_index(const std::vector<fs::path>& files, std::vector<model::FixTarget> fix_targets,
                         const std::vector<model::GeneratedInitClass>& generated_inits) {
  FixIndex result;
  std::vector<fs::path> canonical =
      support::parallel_map(files, [](const fs::path& path) { return model::canonical_path(path); });
  ModulePaths module_paths(files.size());
  // Targets and generated constructors name their file as collected, mostly
  // spelt as in the file list; another spelling is looked up by components.
  std::unordered_map<std::string_view, const fs::path*> by_spelling;
  by_spelling.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    module_paths[i] = &result.canonical_paths.try_emplace(files[i], std::move(canonical[i])).first->second;
    by_spelling.try_emplace(files[i].native(), module_paths[i]);
  }
  auto module_path_of_file = [&](const fs::path& file) -> const fs::path& {
    if (auto found = by_spelling.find(file.native()); found != by_spelling.end()) return *found->second;
    return module_path_of(result.canonical_paths, file);
  };
  for (const auto& generated : generated_inits)
    result.index.generated_init_classes.insert(ClassKey{module_path_of_file(generated.path), generated.qualname});

  // With targets to register, every file is indexed. Preparing the first
  // batch of files reads nothing that registering writes (the index), so it
  // goes on beside it; the modules that bindings read before their own turn
  // are kept from then on, to be parsed once.
  const bool indexing = !fix_targets.empty();
  if (indexing) {
    for (const auto& entry : result.canonical_paths) result.canonical_files.insert(entry.second);
    result.import_cache->keep_parsed_modules(true);
  }
  IndexingFrees frees;
  PreparedBatch first_batch;
  support::run_beside(
      [&] {
        if (indexing)
          first_batch = prepare_batch(result, files, module_paths, 0, std::min(kBatch, files.size()), frees);
      },
      [&] {
        TargetRegistrar registrar(result.index);
        for (auto& target : fix_targets) {
          const fs::path& module_path = module_path_of_file(target.file);
          registrar.add(std::move(target), module_path);
        }
        registrar.finish();
      });
  if (!result.has_targets()) return result;

  std::vector<ClassNotes> notes;
  const StarPlans star_plans = index_checked_files(result, files, module_paths, std::move(first_batch), frees, notes);
  // Star re-exports are followed before class references are resolved (a
  // base may be star-imported) and again once classes have constructor
  // targets, which star-imported class names may then reach. What indexing
  // left to free is freed beside them, and the class notes, which they do
  // not read, are entered.
  support::run_beside(
      [&] {
        enter_class_notes(result.index, module_paths, notes);
        frees.modules.free_all();
        frees.records.free_all();
      },
      [&] {
        result.star_sources = read_star_sources(star_plans);
        follow_star_reexports(result.index, star_plans, result.star_sources, result.import_cache.get());
        resolve_class_reexports(result.index);
      });
  const StarSourceNames& star_sources = result.star_sources;
  // Nothing after this changes a class's bases or members, so the orders and
  // the hashed views hold for the finished index; constructor targets look
  // them up already. The direct subclasses, read from the bases alone, are
  // listed beside those steps, none of which touches the bases. After the
  // orders and views come constructor targets, star re-exports followed
  // again, and the final views; the pass's hashed tables read the index's
  // trees, not the views filled beside them.
  auto finish_targets = [&] {
    register_constructor_targets(result.index);
    if (!star_plans.empty()) follow_star_reexports(result.index, star_plans, star_sources, result.import_cache.get());
    support::run_beside([&] { model::fill_final_tables(result.index); },
                        [&] { result.tables->get(result.index, result.canonical_paths); });
  };
  // The orders over outside bases read the classes alone (their bases,
  // members and orders), which those steps leave as they are, and those
  // steps read no outside order: the orders are computed beside them and
  // stored after.
  std::map<ClassKey, std::optional<std::vector<ClassKey>>> outside_orders;
  support::run_beside([&] { result.subclasses = direct_subclasses(result.index); },
                      [&] {
                        result.index.class_orders = compute_class_orders(result.index);
                        model::fill_lookup_tables(result.index);
                        support::run_beside([&] { outside_orders = compute_outside_orders(result.index); },
                                            finish_targets);
                      });
  result.index.outside_orders = std::move(outside_orders);
  result.index.open_base_family = compute_open_base_family(result.index, result.subclasses);
  return result;
}

}  // namespace brevant::fix
