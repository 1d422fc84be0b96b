#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/AttributeDescription.h"
#include "platform/store/Result.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::store {

class EntityDescription;
class Model;
struct RelationshipDescription;

// How the entities of a model lie in SQLite: one table per root entity (sub-entities share
// it, told apart by an entity column), a column per stored attribute and per to-one
// relationship, an order column for members of an ordered to-many, and a join table per
// to-many that has no to-one inverse. Names come from the model, never from outside text.
class SchemaMapping {
public:
    struct Column {
        enum class Kind { Key, Entity, Attribute, ForeignKey, Order };
        std::string name;
        Kind kind = Kind::Attribute;
        AttributeType type = AttributeType::String;
        std::string sqlType;
    };

    // A column a save writes, and what its value comes from: the object's key, its entity's
    // name, or the slot of one of its attributes (its value or its case-folded copy) or of one
    // of its to-one relationships (its key or its order among the owner's members).
    struct WrittenColumn {
        enum class Source { Key, Entity, Attribute, Folded, ForeignKey, Order };
        Source source = Source::Key;
        std::size_t slot = 0;
        std::string quotedName;
    };

    struct EntityColumns {
        bool present = false;
        // Column of each attribute slot (-1 for transient), of each relationship's key (-1
        // for to-many) and of each to-one's order among its owner's ordered members (-1).
        std::vector<int> attributeColumn;
        std::vector<int> foreignKeyColumn;
        std::vector<int> orderColumn;
        // Of each attribute slot: its case-folded copy in the table's foldedColumns (-1: none).
        std::vector<int> foldedColumn;
        // Every column a row of the entity is written to, in the order of insertSql. An update
        // writes the changed ones in the same order: the list that names a statement's columns
        // is the list that binds their values.
        std::vector<WrittenColumn> written;
        std::string insertSql;
    };

    // A case-folded copy of a text attribute that an index looks up without case. The store
    // writes it beside its source, so the file's indexes need no function of ours and standard
    // SQLite tools can read and check it.
    struct FoldedColumn {
        std::string name;
        int sourceColumn = -1;
    };

    struct Table {
        const EntityDescription* root = nullptr;
        std::string quotedName;
        bool hasEntityColumn = false;
        std::vector<Column> columns;
        // After columns in the table; never read back into objects.
        std::vector<FoldedColumn> foldedColumns;
        // "t0"."_pk", ... in column order.
        std::string selectList;
        std::vector<EntityColumns> entities;  // by model entity index
        const EntityColumns& of(const EntityDescription& entity) const;
    };

    struct JoinTable {
        std::string quotedName;
        // The relationship whose source rows are in "src".
        const RelationshipDescription* canonical = nullptr;
        bool ordered = false;
    };

    static Result<std::shared_ptr<SchemaMapping>> make(const Model& model);

    const Table& table(const EntityDescription& entity) const;
    const std::vector<Table>& tables() const { return tables_; }
    // The join table of a to-many relationship; sourceSide tells whether the entity's rows
    // are in its "src" column.
    const JoinTable* joinTable(const RelationshipDescription& relationship, bool& sourceSide) const;
    const std::vector<JoinTable>& joinTables() const { return joinTables_; }

    std::vector<std::string> createStatements() const;
    std::vector<std::string> indexStatements() const;
    // Each index by its name as SQLite lists it, with the statement as SQLite keeps it.
    struct IndexDefinition {
        std::string name;
        std::string sql;
    };
    std::vector<IndexDefinition> indexDefinitions() const;

    static std::string quote(const std::string& identifier);
    static std::string foldedColumnName(const std::string& attribute) { return "_folded_" + attribute; }

private:
    std::vector<Table> tables_;
    std::vector<int> tableOfEntity_;  // by model entity index
    std::vector<JoinTable> joinTables_;
    std::vector<std::string> indexes_;
};

}  // namespace platform::store
