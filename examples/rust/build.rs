// Finds libostrel_dat_c with the pkg-config program (PKG_CONFIG_PATH may
// point at a build tree or a private prefix) and links it, with a run path
// to its directory so that the example runs without LD_LIBRARY_PATH.
use std::process::Command;

fn main() {
    println!("cargo:rerun-if-env-changed=PKG_CONFIG_PATH");
    println!("cargo:rerun-if-changed=build.rs");
    let output = Command::new("pkg-config")
        .args(["--libs", "ostrel-dat-c"])
        .output()
        .unwrap_or_else(|e| panic!("cannot run pkg-config (Debian package pkg-config): {e}"));
    if !output.status.success() {
        panic!(
            "pkg-config finds no ostrel-dat-c; install ostrel-dat or set PKG_CONFIG_PATH:\n{}",
            String::from_utf8_lossy(&output.stderr)
        );
    }
    for flag in String::from_utf8_lossy(&output.stdout).split_whitespace() {
        if let Some(dir) = flag.strip_prefix("-L") {
            println!("cargo:rustc-link-search=native={dir}");
            println!("cargo:rustc-link-arg=-Wl,-rpath,{dir}");
        } else if let Some(name) = flag.strip_prefix("-l") {
            println!("cargo:rustc-link-lib=dylib={name}");
        }
    }
}
