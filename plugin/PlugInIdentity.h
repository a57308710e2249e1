#pragma once

/** What the plug-in calls itself towards hosts and users. */
namespace PlugInIdentity
{
constexpr const char* displayName = "Orvel Digital Halvane";
constexpr const char* maker = "Orvel Digital";
constexpr const char* productName = "Halvane";
constexpr const char* version = "1.0.1";
constexpr const char* makerHomePage = "https://www.orveldigital.com";
} // namespace PlugInIdentity
