/*
 * Checks which entity models are accepted, and what an accepted model looks like. Models are built
 * through chained add calls or read from JSON text, and finalize() then decides whether the whole
 * is consistent. The add calls accept bad input and leave the complaint to finalize(), while
 * fromJson() itself refuses text it cannot turn into a model. No fixture is shared: each case
 * builds its own model.
 */
#include "platform/store/EntityDescription.h"
#include "platform/store/Model.h"
#include "platform/store/StoreError.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace platform::store;

// Each case breaks one rule in an otherwise small model. The build step only collects the parts,
// so references may point forward to entities added later, and the verdict comes from finalize().
TEST(ModelTest, RejectsInconsistentModels) {
    struct Case {
        const char* what;
        std::function<void(Model&)> build;
    };
    const Case cases[] = {
        {"entity name that is not an identifier", [](Model& m) { m.addEntity("Bad Name"); }},
        {"entity name with a quote", [](Model& m) { m.addEntity("Bad\"Name"); }},
        {"duplicate entity", [](Model& m) { m.addEntity("A"); m.addEntity("A"); }},
        {"unknown superentity", [](Model& m) { m.addEntity("A", "Missing"); }},
        {"superentity cycle", [](Model& m) { m.addEntity("A", "B"); m.addEntity("B", "A"); }},
        {"attribute name starting with underscore",
         [](Model& m) { m.addEntity("A").addAttribute({.name = "_pk", .type = AttributeType::Integer}); }},
        {"duplicate property",
         [](Model& m) {
             // The types differ, yet the shared name alone is the clash.
             m.addEntity("A").addAttribute({.name = "x"}).addAttribute({.name = "x", .type = AttributeType::Integer});
         }},
        {"property repeated in a sub-entity",
         [](Model& m) {
             // B inherits x from A, so a second x would give B two properties of one name.
             m.addEntity("A").addAttribute({.name = "x"});
             m.addEntity("B", "A").addAttribute({.name = "x"});
         }},
        {"transformable without transformer",
         [](Model& m) { m.addEntity("A").addAttribute({.name = "x", .type = AttributeType::Transformable}); }},
        {"default value of the wrong type",
         [](Model& m) {
             // The default is text while the attribute is an integer, and it is not converted.
             m.addEntity("A").addAttribute({.name = "x", .type = AttributeType::Integer, .defaultValue = Value("one")});
         }},
        {"unknown destination",
         [](Model& m) { m.addEntity("A").addRelationship({.name = "r", .destination = "Missing"}); }},
        {"unknown inverse",
         [](Model& m) {
             // B is there, so the destination resolves and only the inverse name leads nowhere.
             m.addEntity("A").addRelationship({.name = "r", .destination = "B", .inverse = "missing"});
             m.addEntity("B");
         }},
        {"inverse that points elsewhere",
         [](Model& m) {
             // Inverses must name each other. A.r names s, but B.s names "other" in return.
             m.addEntity("A").addRelationship({.name = "r", .destination = "B", .inverse = "s"});
             m.addEntity("B").addRelationship({.name = "s", .destination = "A", .inverse = "other"});
         }},
        {"ordered many-to-many",
         [](Model& m) {
             // The two sides do name each other. What is refused is an ordered side whose inverse
             // is to-many as well; with a to-one inverse, as in the JSON test below, the ordered
             // kind is accepted.
             m.addEntity("A").addRelationship(
                 {.name = "r", .destination = "B", .inverse = "s", .kind = RelationshipKind::OrderedToMany});
             m.addEntity("B").addRelationship(
                 {.name = "s", .destination = "A", .inverse = "r", .kind = RelationshipKind::ToMany});
         }},
        {"index without a name", [](Model& m) { m.addEntity("A").addAttribute({.name = "x"}).addIndex({.columns = {{"x"}}}); }},
        {"index without columns", [](Model& m) { m.addEntity("A").addAttribute({.name = "x"}).addIndex({.name = "i"}); }},
        {"index of an unknown property",
         [](Model& m) { m.addEntity("A").addAttribute({.name = "x"}).addIndex({.name = "i", .columns = {{"y"}}}); }},
        {"index of a transient attribute",
         [](Model& m) {
             // The column exists and has a name, so the transient flag is the only reason to
             // refuse the index.
             m.addEntity("A").addAttribute({.name = "x", .transient = true}).addIndex({.name = "i", .columns = {{"x"}}});
         }},
        {"index of a to-many relationship",
         [](Model& m) {
             // The pair r and a is consistent in itself, so the error must come from indexing the
             // to-many side. A to-one relationship may be indexed, as "owner" is in the JSON test.
             m.addEntity("A")
                 .addRelationship({.name = "r", .destination = "B", .inverse = "a", .kind = RelationshipKind::ToMany})
                 .addIndex({.name = "i", .columns = {{"r"}}});
             m.addEntity("B").addRelationship({.name = "a", .destination = "A", .inverse = "r"});
         }},
        {"case folding of a number",
         [](Model& m) {
             // Only text has case to fold, so the flag is refused on an integer column.
             m.addEntity("A")
                 .addAttribute({.name = "x", .type = AttributeType::Integer})
                 .addIndex({.name = "i", .columns = {{.property = "x", .caseFolded = true}}});
         }},
        {"two indexes of one name on one table",
         [](Model& m) {
             // B is a sub-entity of A and shares its table, so the two indexes named "i" collide
             // although they belong to different entities and cover different columns.
             m.addEntity("A").addAttribute({.name = "x"}).addIndex({.name = "i", .columns = {{"x"}}});
             m.addEntity("B", "A").addAttribute({.name = "y"}).addIndex({.name = "i", .columns = {{"y"}}});
         }},
    };
    for (const auto& c : cases) {
        Model model;
        c.build(model);
        auto error = model.finalize();
        // Stops here when no error came back, because the next line dereferences it.
        ASSERT_TRUE(error.has_value()) << c.what;
        EXPECT_TRUE(StoreError::is(*error, StoreErrorCode::InvalidModel)) << c.what;
        // A failed finalize() must not leave the model marked as finished.
        EXPECT_FALSE(model.isFinalized()) << c.what;
    }
}

TEST(ModelTest, InheritedPropertiesKeepTheirPlaces) {
    Model good;
    // Both ends of the friendship lie in User itself: a to-one "friend" whose inverse is the
    // to-many "friendOf".
    good.addEntity("User")
        .addAttribute({.name = "uid"})
        .addRelationship({.name = "friend", .destination = "User", .inverse = "friendOf"})
        .addRelationship({.name = "friendOf", .destination = "User", .inverse = "friend", .kind = RelationshipKind::ToMany});
    good.addEntity("Profile", "User").addAttribute({.name = "email"});
    ASSERT_FALSE(good.finalize().has_value());
    const auto* user = good.entity("User");
    const auto* profile = good.entity("Profile");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->superentity(), user);
    // The relation runs one way: a Profile is a kind of User, but a User is not a Profile.
    EXPECT_TRUE(profile->isKindOf(*user));
    EXPECT_FALSE(user->isKindOf(*profile));
    // An inherited property has the same index in the sub-entity, so an index taken from User is
    // also right for a Profile. Own attributes follow the inherited ones: after "uid", "email"
    // gets 1.
    EXPECT_EQ(profile->attributeIndex("uid"), user->attributeIndex("uid"));
    EXPECT_EQ(profile->attributeIndex("email"), 1);
    EXPECT_EQ(profile->relationshipIndex("friend"), user->relationshipIndex("friend"));
    // Compares addresses: the root of Profile is the very User entity of this model.
    EXPECT_EQ(&profile->rootEntity(), user);
}

TEST(ModelTest, ReadsAJsonDescription) {
    // Covers the features together: defaults, a transient and a transformable attribute, an
    // ordered to-many with its to-one inverse, an index with plain and folded columns, and a
    // sub-entity with no properties of its own.
    const char* text = R"({
      "version": 3,
      "entities": [
        {"name": "Conversation",
         "attributes": [{"name": "uid", "type": "string", "indexed": true},
                        {"name": "lastReceivedSequence", "type": "integer", "default": -1, "optional": false},
                        {"name": "creationDate", "type": "date", "default": 0},
                        {"name": "scratch", "type": "string", "transient": true},
                        {"name": "card", "type": "transformable", "transformer": "CardTransformer"}],
         "relationships": [{"name": "messages", "destination": "Message", "inverse": "owner",
                            "kind": "orderedToMany", "deleteRule": "cascade"}]},
        {"name": "Message", "attributes": [{"name": "timestamp", "type": "date"}, {"name": "sender", "type": "string"}],
         "relationships": [{"name": "owner", "destination": "Conversation", "inverse": "messages"}],
         "indexes": [{"name": "byOwner", "columns": ["owner", {"name": "sender", "caseFolded": true}, "timestamp"]}]},
        {"name": "Special", "parent": "Message"}
      ]})";
    auto model = Model::fromJson(text);
    ASSERT_TRUE(model.ok()) << model.error().localizedDescription();
    // Reading the text does not finish the model; the caller still has to finalize it before use.
    ASSERT_FALSE(model.value()->finalize().has_value());
    const auto* conversation = model.value()->entity("Conversation");
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(model.value()->version(), 3);
    const auto* sequence = conversation->attribute("lastReceivedSequence");
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->type, AttributeType::Integer);
    EXPECT_FALSE(sequence->optional);
    EXPECT_EQ(sequence->defaultValue, Value(-1));
    // The text says 0, a whole number, but the default of a date is held as a double.
    EXPECT_EQ(conversation->attribute("creationDate")->defaultValue.kind(), Value::Kind::Double);
    EXPECT_TRUE(conversation->attribute("scratch")->transient);
    EXPECT_EQ(conversation->attribute("card")->transformerName, "CardTransformer");
    const auto* messages = conversation->relationship("messages");
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(messages->kind, RelationshipKind::OrderedToMany);
    EXPECT_EQ(messages->deleteRule, DeleteRule::Cascade);
    // The destination given by name has become a pointer to the entity in the same model.
    EXPECT_EQ(messages->destinationEntity, model.value()->entity("Message"));
    EXPECT_EQ(model.value()->entity("Special")->superentity(), model.value()->entity("Message"));
    const auto& indexes = model.value()->entity("Message")->indexes();
    ASSERT_EQ(indexes.size(), 1U);
    EXPECT_EQ(indexes[0].name, "byOwner");
    ASSERT_EQ(indexes[0].columns.size(), 3U);
    // A column may be a bare name or an object with options. The bare form leaves caseFolded
    // false.
    EXPECT_EQ(indexes[0].columns[0].property, "owner");
    EXPECT_FALSE(indexes[0].columns[0].caseFolded);
    EXPECT_EQ(indexes[0].columns[1].property, "sender");
    EXPECT_TRUE(indexes[0].columns[1].caseFolded);
}

TEST(ModelTest, RejectsUnreadableDescriptions) {
    // Apart from broken JSON and a wrong outer type, these hold unknown members such as "colour"
    // and "fold", unknown words for a type or kind, and values of the wrong shape. Unknown members
    // are refused, not skipped, so a misspelt option cannot go unnoticed.
    const char* texts[] = {
        "not json",
        "[]",
        R"({"version": 1, "entities": [{"name": "A", "colour": "red"}]})",
        R"({"version": 1, "entities": [{"name": "A", "attributes": [{"name": "x", "type": "decimal"}]}]})",
        R"({"version": 1, "entities": [{"name": "A", "relationships": [{"name": "r", "destination": "A", "kind": "many"}]}]})",
        R"({"version": "one", "entities": []})",
        R"({"version": 1, "entities": [{"name": "A", "attributes": [{"name": "x", "type": "string", "default": [1]}]}]})",
        R"({"version": 1, "entities": [{"name": "A", "indexes": [{"name": "i", "columns": [{"name": "x", "fold": true}]}]}]})",
        R"({"version": 1, "entities": [{"name": "A", "indexes": [{"name": "i", "columns": "x"}]}]})",
    };
    for (const char* text : texts) {
        auto model = Model::fromJson(text);
        // The refusal comes from reading alone, and finalize() is never reached.
        EXPECT_FALSE(model.ok()) << text;
    }
}

}  // namespace
