/*
 * Adds three optional texts to the stored user, read and written by attribute name through the
 * same base calls, with a missing value kept apart from an empty one. The inherited description()
 * prints none of them, so they stay out of log lines built with it.
 */
#include "persistence/entities/QVUserProfileEntity.h"

namespace orvanta {

QVUserProfileEntity::QVUserProfileEntity(const platform::store::ManagedObjectInit& init) : QVUserEntity(init) {}

std::optional<std::string> QVUserProfileEntity::email() const { return string("email"); }
void QVUserProfileEntity::setEmail(std::optional<std::string> value) { setString("email", std::move(value)); }
std::optional<std::string> QVUserProfileEntity::fbProfile() const { return string("fbProfile"); }
void QVUserProfileEntity::setFbProfile(std::optional<std::string> value) { setString("fbProfile", std::move(value)); }
std::optional<std::string> QVUserProfileEntity::token() const { return string("token"); }
void QVUserProfileEntity::setToken(std::optional<std::string> value) { setString("token", std::move(value)); }

}  // namespace orvanta
