#pragma once

namespace platform::store {
class Model;
}

namespace orvanta {

// Makes the model build each entity's objects as the library's class of the same name, and
// adds the computed properties that predicates name. Call before the model is finalized.
void registerEntityClasses(platform::store::Model& model);

}  // namespace orvanta
