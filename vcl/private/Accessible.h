#pragma once
// The accessible interfaces of the controls that paint themselves.
namespace vcl {

void InstallAccessibleInterfaces();

}  // namespace vcl
