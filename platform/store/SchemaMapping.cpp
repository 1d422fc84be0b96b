/*
 * Derives the SQLite layout from a finalized model: one table per root entity, shared by all its
 * descendants, and join tables for to-many relationships that no foreign key can serve. make()
 * does the work once and keeps the results as column positions, insert and select texts and index
 * statements; the other methods look these up or turn them into SQL. Within a table the steps
 * build on each other: columns come first, then the folded copies that refer to column positions,
 * then the insert texts and indexes that name both. Positions in the per-entity vectors follow the
 * model's own attribute and relationship indexes, with -1 where nothing is stored.
 */
#include "platform/store/SchemaMapping.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/Model.h"
#include "platform/store/StoreError.h"

#include <map>

namespace platform::store {

using foundation::Error;

namespace {

// Picks the declared type of a column. Booleans share INTEGER with integers and dates share REAL
// with doubles, so the SQL type alone does not tell which attribute type a column holds; Column
// keeps that beside it. The return after the switch covers a value outside the enumerators.
std::string sqlType(AttributeType type) {
    switch (type) {
    case AttributeType::String:
        return "TEXT";
    case AttributeType::Integer:
    case AttributeType::Boolean:
        return "INTEGER";
    case AttributeType::Double:
    case AttributeType::Date:
        return "REAL";
    case AttributeType::Data:
    case AttributeType::Transformable:
        return "BLOB";
    }
    return "BLOB";
}

// Names a relationship by the entity that declares it, as in "Item.tags", which gives the two
// sides of a many-to-many a fixed order.
std::string relationshipKey(const RelationshipDescription& r) { return r.sourceEntity->name() + "." + r.name; }

}  // namespace

// Wraps an identifier in double quotes and doubles each quote inside it, as SQL requires: a"b
// becomes "a""b". Column, table and index names from the model pass through here before they enter
// a statement.
std::string SchemaMapping::quote(const std::string& identifier) {
    std::string quoted = "\"";
    for (const char c : identifier) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    quoted += '"';
    return quoted;
}

// The vector has a slot for every entity of the model, so the model-wide index works directly.
// Slots of entities outside this table's hierarchy exist too, but make() sets present only for
// members.
const SchemaMapping::EntityColumns& SchemaMapping::Table::of(const EntityDescription& entity) const {
    return entities[static_cast<std::size_t>(entity.index())];
}

// Goes from entity to table position to table. make() fills a position for each entity while it
// walks the hierarchies, so a subentity yields the same table as its root.
const SchemaMapping::Table& SchemaMapping::table(const EntityDescription& entity) const {
    return tables_[static_cast<std::size_t>(tableOfEntity_[static_cast<std::size_t>(entity.index())])];
}

// Builds the whole mapping or returns the first error found, in which case the partly filled
// mapping is dropped. The result keeps pointers to entities and relationships of the model, so the
// model has to outlive it.
Result<std::shared_ptr<SchemaMapping>> SchemaMapping::make(const Model& model) {
    // The vectors below are indexed by entity, attribute and relationship indexes and follow
    // source and destination pointers, which the model sets; before that a relationship's index is
    // -1 and its pointers are null.
    if (!model.isFinalized()) return StoreError::make(StoreErrorCode::InvalidModel, "The model is not finalized");
    auto mapping = std::make_shared<SchemaMapping>();
    const std::size_t entityCount = model.entities().size();
    mapping->tableOfEntity_.assign(entityCount, -1);

    for (const auto& e : model.entities()) {
        // Only roots open a table. Subentities are reached through selfAndDescendants() of their
        // root, so in this loop e is the root and entity is a member of its hierarchy.
        if (e->superentity() != nullptr) continue;
        Table table;
        table.root = e.get();
        table.quotedName = quote(e->name());
        table.entities.resize(entityCount);
        const auto hierarchy = e->selfAndDescendants();
        // An entity without descendants has a table to itself, so its rows need no column to tell
        // which entity they belong to.
        table.hasEntityColumn = hierarchy.size() > 1;
        // The key has to be column 0 and the entity column, when present, column 1: the insert
        // list below takes them by these positions.
        table.columns.push_back({"_pk", Column::Kind::Key, AttributeType::Integer, "INTEGER PRIMARY KEY"});
        if (table.hasEntityColumn) table.columns.push_back({"_entity", Column::Kind::Entity, AttributeType::String, "TEXT"});

        // Each declared property gets one column, shared by every entity that inherits it.
        std::map<std::string, std::pair<const EntityDescription*, int>> byName;
        // Finds or adds the column for a property and returns its position through index. The
        // declaring entity decides whether a repeated name is the same property: if B and C both
        // inherit title from A, all three get one column, but if B and C each declare their own
        // title, the model is rejected.
        const auto columnFor = [&](const std::string& name, const EntityDescription* declaring, Column column,
                                   int& index) -> std::optional<Error> {
            auto it = byName.find(name);
            if (it != byName.end()) {
                if (it->second.first != declaring) {
                    return StoreError::make(StoreErrorCode::InvalidModel,
                                            "Two entities of " + e->name() + " declare the column " + name);
                }
                index = it->second.second;
                return std::nullopt;
            }
            // The position is read before the push, so it is that of the column about to be added.
            index = static_cast<int>(table.columns.size());
            table.columns.push_back(std::move(column));
            byName.emplace(name, std::make_pair(declaring, index));
            return std::nullopt;
        };

        for (const EntityDescription* entity : hierarchy) {
            EntityColumns& columns = table.entities[static_cast<std::size_t>(entity->index())];
            columns.present = true;
            // This table is appended to tables_ only at the end of the loop body, so the current
            // size is the position it will get. Appending a table earlier in the body would make
            // these positions wrong.
            mapping->tableOfEntity_[static_cast<std::size_t>(entity->index())] =
                static_cast<int>(mapping->tables_.size());
            columns.attributeColumn.assign(entity->attributes().size(), -1);
            columns.foreignKeyColumn.assign(entity->relationships().size(), -1);
            columns.orderColumn.assign(entity->relationships().size(), -1);

            // The declaring entity of an attribute is the first in the chain that has it.
            for (const auto& a : entity->attributes()) {
                // An attribute that is not stored keeps -1, and the loops that build insert
                // columns and folded copies pass over it.
                if (!a.isStored()) continue;
                const EntityDescription* declaring = entity;
                // Climbs while the superentity also has the attribute. With C under B under A and
                // title declared in A, C climbs to B and then to A, so all three hand the same
                // declaring entity to columnFor.
                while (declaring->superentity() && declaring->superentity()->attributeIndex(a.name) >= 0) {
                    declaring = declaring->superentity();
                }
                int index = -1;
                if (auto error = columnFor(a.name, declaring, {a.name, Column::Kind::Attribute, a.type, sqlType(a.type)},
                                           index)) {
                    return *error;
                }
                columns.attributeColumn[static_cast<std::size_t>(a.index)] = index;
            }
            for (const auto& r : entity->relationships()) {
                // A to-many has no column in its own table; its members are found through the
                // inverse's key column or a join table.
                if (r.isToMany()) continue;
                int index = -1;
                if (auto error = columnFor(r.name, r.sourceEntity,
                                           {r.name, Column::Kind::ForeignKey, AttributeType::Integer, "INTEGER"}, index)) {
                    return *error;
                }
                // Stored before the order column is looked up, because that look-up reuses index.
                columns.foreignKeyColumn[static_cast<std::size_t>(r.index)] = index;
                if (r.hasInverse()) {
                    const auto& inverse = r.destinationEntity->relationships()[static_cast<std::size_t>(r.inverseIndex)];
                    // When the other side is an ordered to-many, its order lives in the member's
                    // row, next to the key. For a to-one named parent whose inverse is ordered,
                    // the row gets both "parent" and "_order_parent". Otherwise orderColumn stays
                    // -1.
                    if (inverse.isOrdered()) {
                        const std::string name = "_order_" + r.name;
                        if (auto error = columnFor(name, r.sourceEntity,
                                                   {name, Column::Kind::Order, AttributeType::Integer, "INTEGER"}, index)) {
                            return *error;
                        }
                        columns.orderColumn[static_cast<std::size_t>(r.index)] = index;
                    }
                }
            }
        }

        // Folded copies of the attributes that a declared index takes without case.
        for (const EntityDescription* entity : hierarchy) {
            EntityColumns& columns = table.entities[static_cast<std::size_t>(entity->index())];
            for (const auto& index : entity->indexes()) {
                for (const auto& part : index.columns) {
                    const int a = entity->attributeIndex(part.property);
                    if (!part.caseFolded || a < 0) continue;
                    const int source = columns.attributeColumn[static_cast<std::size_t>(a)];
                    int folded = -1;
                    // Copies are matched by source column, so two indexes that fold the same
                    // attribute, even from different entities of the hierarchy, share one folded
                    // column.
                    for (std::size_t f = 0; f < table.foldedColumns.size(); ++f) {
                        if (table.foldedColumns[f].sourceColumn == source) folded = static_cast<int>(f);
                    }
                    if (folded < 0) {
                        folded = static_cast<int>(table.foldedColumns.size());
                        table.foldedColumns.push_back({foldedColumnName(part.property), source});
                    }
                }
            }
        }
        // A separate pass, because an index declared on one entity can fold an attribute that
        // others share. If only subentity B declares the index on title from A, rows of A must
        // fill the copy too, so every entity with that source column is given its position here.
        for (const EntityDescription* entity : hierarchy) {
            EntityColumns& columns = table.entities[static_cast<std::size_t>(entity->index())];
            columns.foldedColumn.assign(columns.attributeColumn.size(), -1);
            for (std::size_t a = 0; a < columns.attributeColumn.size(); ++a) {
                for (std::size_t f = 0; f < table.foldedColumns.size(); ++f) {
                    if (columns.attributeColumn[a] >= 0 && table.foldedColumns[f].sourceColumn == columns.attributeColumn[a]) {
                        columns.foldedColumn[a] = static_cast<int>(f);
                    }
                }
            }
        }

        // Lists the columns in the order of table.columns, so result column n belongs to
        // table.columns[n]. The folded copies are left out: they are written and compared, but not
        // read back. Statements that use this list must name the table t0.
        std::string select;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (c > 0) select += ", ";
            select += "t0." + quote(table.columns[c].name);
        }
        table.selectList = select;

        for (const EntityDescription* entity : hierarchy) {
            EntityColumns& columns = table.entities[static_cast<std::size_t>(entity->index())];
            using Source = WrittenColumn::Source;
            // Records where the value of one insert parameter comes from. The slot is the
            // attribute index for attributes and folded copies, the relationship index for keys
            // and orders, and 0 where the source needs none.
            const auto write = [&](Source source, std::size_t slot, const std::string& name) {
                columns.written.push_back({source, slot, quote(name)});
            };
            write(Source::Key, 0, table.columns[0].name);
            if (table.hasEntityColumn) write(Source::Entity, 0, table.columns[1].name);
            for (std::size_t a = 0; a < columns.attributeColumn.size(); ++a) {
                const int c = columns.attributeColumn[a];
                if (c >= 0) write(Source::Attribute, a, table.columns[static_cast<std::size_t>(c)].name);
            }
            for (std::size_t r = 0; r < columns.foreignKeyColumn.size(); ++r) {
                if (const int c = columns.foreignKeyColumn[r]; c >= 0) {
                    write(Source::ForeignKey, r, table.columns[static_cast<std::size_t>(c)].name);
                }
                if (const int c = columns.orderColumn[r]; c >= 0) {
                    write(Source::Order, r, table.columns[static_cast<std::size_t>(c)].name);
                }
            }
            for (std::size_t a = 0; a < columns.foldedColumn.size(); ++a) {
                const int f = columns.foldedColumn[a];
                if (f >= 0) write(Source::Folded, a, table.foldedColumns[static_cast<std::size_t>(f)].name);
            }
            // Names and marks are built from the same list, so the nth "?" takes the value
            // described by written[n]; binding must follow that order. An entity alone in its
            // table with one attribute title and one to-one file gives ("_pk", "title", "file")
            // VALUES (?, ?, ?).
            std::string names;
            std::string marks;
            for (const auto& column : columns.written) {
                if (!names.empty()) {
                    names += ", ";
                    marks += ", ";
                }
                names += column.quotedName;
                marks += "?";
            }
            columns.insertSql = "INSERT INTO " + table.quotedName + " (" + names + ") VALUES (" + marks + ")";
        }

        // Indexes: declared ones, every key column (with the order for ordered members), the entity column.
        for (const EntityDescription* entity : hierarchy) {
            for (const auto& a : entity->attributes()) {
                if (!a.indexed || !a.isStored()) continue;
                // The name uses the root, not the member, so an inherited attribute yields the
                // very same text for each subentity and the pass below can drop the repeats.
                const std::string name = quote(e->name() + "_" + a.name + "_index");
                mapping->indexes_.push_back("CREATE INDEX IF NOT EXISTS " + name + " ON " + table.quotedName + " (" +
                                            quote(a.name) + ")");
            }
        }
        for (const auto& column : table.columns) {
            if (column.kind == Column::Kind::ForeignKey) {
                std::string keyColumns = quote(column.name);
                const std::string order = "_order_" + column.name;
                // The order column exists only when the inverse is ordered. With it as second
                // column, the index holds the members of one owner in their order.
                if (byName.count(order) != 0) keyColumns += ", " + quote(order);
                // Look-ups by a key are "= ?", so rows without one (a message without a file or
                // a form) need no entry: an insert of such a row writes no page of this index.
                mapping->indexes_.push_back("CREATE INDEX IF NOT EXISTS " + quote(e->name() + "_" + column.name + "_index") +
                                            " ON " + table.quotedName + " (" + keyColumns + ") WHERE " +
                                            quote(column.name) + " IS NOT NULL");
            }
        }
        for (const EntityDescription* entity : hierarchy) {
            const EntityColumns& columns = table.of(*entity);
            for (const auto& index : entity->indexes()) {
                std::string list;
                std::string first;
                for (const auto& part : index.columns) {
                    const int a = entity->attributeIndex(part.property);
                    // An index part names an attribute or else a to-one relationship; the latter
                    // is indexed by its key column.
                    const int c = a >= 0 ? columns.attributeColumn[static_cast<std::size_t>(a)]
                                         : columns.foreignKeyColumn[static_cast<std::size_t>(
                                               entity->relationshipIndex(part.property))];
                    const std::string name = quote(table.columns[static_cast<std::size_t>(c)].name);
                    if (!list.empty()) list += ", ";
                    // equalsIgnoringCase compares the folded copy, so SQLite uses the index.
                    const std::string column = part.caseFolded ? quote(foldedColumnName(part.property)) : name;
                    // The first column is kept because a sparse index leaves out the rows where
                    // that column is null, whatever the later columns hold.
                    if (first.empty()) first = column;
                    list += column;
                }
                // Look-ups compare the first column with a value, which SQLite knows excludes
                // the rows without one: they can use the sparse index.
                mapping->indexes_.push_back("CREATE INDEX IF NOT EXISTS " + quote(entity->name() + "." + index.name) +
                                            " ON " + table.quotedName + " (" + list + ")" +
                                            (index.sparse ? " WHERE " + first + " IS NOT NULL" : std::string()));
            }
        }
        if (table.hasEntityColumn) {
            mapping->indexes_.push_back("CREATE INDEX IF NOT EXISTS " + quote(e->name() + "__entity_index") + " ON " +
                                        table.quotedName + " (\"_entity\")");
        }
        // Attribute indexes can repeat when sub-entities inherit them.
        std::vector<std::string> unique;
        // Compares whole statements and keeps the first of each, so the order stays. The list also
        // holds the indexes of earlier tables, which are already unique and pass through
        // unchanged.
        for (auto& statement : mapping->indexes_) {
            bool seen = false;
            for (const auto& u : unique) seen = seen || u == statement;
            if (!seen) unique.push_back(statement);
        }
        mapping->indexes_ = std::move(unique);
        mapping->tables_.push_back(std::move(table));
    }

    // Join tables: a to-many without inverse, or one side of a many-to-many (the side whose
    // "Entity.relationship" sorts first holds "src").
    for (const auto& e : model.entities()) {
        for (const auto& r : e->relationships()) {
            // A relationship that a subentity inherits is skipped here, since the entity that
            // declares it makes the one join table for it.
            if (!r.isToMany() || r.sourceEntity != e.get()) continue;
            bool canonical = true;
            if (r.hasInverse()) {
                const auto& inverse = r.destinationEntity->relationships()[static_cast<std::size_t>(r.inverseIndex)];
                // With a to-one inverse, the key column on the other side already records the
                // link.
                if (!inverse.isToMany()) continue;
                // Both sides of a many-to-many reach this line, and the comparison lets one of
                // them make the table. For Item.tags and Tag.items, "Item.tags" sorts first, so
                // the table is "_join_Item_tags", with items in "src" and tags in "dst".
                canonical = relationshipKey(r) < relationshipKey(inverse);
            }
            if (!canonical) continue;
            JoinTable join;
            join.quotedName = quote("_join_" + r.sourceEntity->name() + "_" + r.name);
            join.canonical = &r;
            join.ordered = r.isOrdered();
            // The primary key starts with "src" and serves look-ups from that side; this index
            // serves those that start from "dst".
            mapping->indexes_.push_back("CREATE INDEX IF NOT EXISTS " +
                                        quote("_join_" + r.sourceEntity->name() + "_" + r.name + "_dst_index") + " ON " +
                                        join.quotedName + " (\"dst\")");
            mapping->joinTables_.push_back(std::move(join));
        }
    }
    return mapping;
}

// Finds the join table of a relationship from either side and sets sourceSide to tell whether its
// own entity's key is in "src" or "dst". Relationships are compared by declaring entity and name,
// not by address. For one without a join table, such as a to-one, the result is null and
// sourceSide is left as it was.
const SchemaMapping::JoinTable* SchemaMapping::joinTable(const RelationshipDescription& relationship,
                                                         bool& sourceSide) const {
    for (const auto& join : joinTables_) {
        const RelationshipDescription& c = *join.canonical;
        if (c.sourceEntity == relationship.sourceEntity && c.name == relationship.name) {
            sourceSide = true;
            return &join;
        }
        if (c.hasInverse()) {
            const auto& inverse = c.destinationEntity->relationships()[static_cast<std::size_t>(c.inverseIndex)];
            if (inverse.sourceEntity == relationship.sourceEntity && inverse.name == relationship.name) {
                sourceSide = false;
                return &join;
            }
        }
    }
    return nullptr;
}

// Gives the statements for an empty database: without IF NOT EXISTS, they fail on a table that is
// already there. Indexes come separately from indexStatements() and need these tables first.
std::vector<std::string> SchemaMapping::createStatements() const {
    std::vector<std::string> statements;
    for (const auto& table : tables_) {
        std::string sql = "CREATE TABLE " + table.quotedName + " (";
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (c > 0) sql += ", ";
            sql += quote(table.columns[c].name) + " " + table.columns[c].sqlType;
        }
        // Folded copies follow the regular columns and are always TEXT, whatever the type of their
        // source.
        for (const auto& folded : table.foldedColumns) sql += ", " + quote(folded.name) + " TEXT";
        sql += ")";
        statements.push_back(std::move(sql));
    }
    for (const auto& join : joinTables_) {
        // The key over both columns allows a pair of objects to be linked once. Without a rowid
        // the rows are stored in key order, so the links of one "src" lie together. "ord" may be
        // null.
        statements.push_back("CREATE TABLE " + join.quotedName +
                             " (\"src\" INTEGER NOT NULL, \"dst\" INTEGER NOT NULL, \"ord\" INTEGER, "
                             "PRIMARY KEY (\"src\", \"dst\")) WITHOUT ROWID");
    }
    return statements;
}

std::vector<std::string> SchemaMapping::indexStatements() const { return indexes_; }

// Recovers each index's plain name and the text SQLite stores for it from the statements
// themselves, so definitions and statements cannot drift apart. A statement added to indexes_ has
// to keep the exact prefix and a quoted name.
std::vector<SchemaMapping::IndexDefinition> SchemaMapping::indexDefinitions() const {
    static constexpr std::string_view prefix = "CREATE INDEX IF NOT EXISTS ";
    std::vector<IndexDefinition> definitions;
    for (const auto& statement : indexes_) {
        // Every statement starts with the prefix and a quoted name; SQLite keeps the text
        // without "IF NOT EXISTS".
        IndexDefinition definition;
        definition.sql = "CREATE INDEX " + statement.substr(prefix.size());
        // Starts one past the opening quote and reads up to the closing one.
        for (std::size_t i = prefix.size() + 1; i < statement.size(); ++i) {
            if (statement[i] == '"') {
                // A doubled quote is one quote of the name, the reverse of quote(): "a""b" is read
                // as a"b. The extra step skips the second of the pair, which would otherwise end
                // the name.
                if (i + 1 < statement.size() && statement[i + 1] == '"') {
                    definition.name += '"';
                    ++i;
                    continue;
                }
                break;
            }
            definition.name += statement[i];
        }
        definitions.push_back(std::move(definition));
    }
    return definitions;
}

}  // namespace platform::store
