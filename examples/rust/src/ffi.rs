//! The functions of <ostrel_dat/ostrel_dat.h> this example calls, declared
//! by hand. The handles are opaque: Rust sees them only behind pointers.

use std::os::raw::{c_char, c_int, c_uint, c_void};

pub const OK: c_int = 0;
pub const SHORT_BUFFER: c_int = 2;
pub const READ_MAPPED: c_int = 1;

#[repr(C)]
pub struct Archive {
    _opaque: [u8; 0],
}
#[repr(C)]
pub struct Error {
    _opaque: [u8; 0],
}
#[repr(C)]
pub struct StringTable {
    _opaque: [u8; 0],
}

#[repr(C)]
#[derive(Default, Clone, Copy)]
pub struct Entry {
    pub bit_flags: u32,
    pub id: u32,
    pub offset: u32,
    pub size: u32,
    pub timestamp: u32,
    pub version: u32,
}

/// One problem found by ostrel_dat_check, valid during the callback.
#[repr(C)]
pub struct CheckProblem {
    pub kind: u32,
    pub has_id: u32,
    pub id: u32,
    pub message: *const c_char,
    pub message_length: usize,
}

#[repr(C)]
#[derive(Default)]
pub struct CheckSummary {
    pub files: u64,
    pub compressed: u64,
    pub string_tables: u64,
    pub header_problems: u64,
    pub problems: u64,
    pub files_with_problems: u64,
    pub stopped: u32,
}

pub type CheckCallback = extern "C" fn(problem: *const CheckProblem, user: *mut c_void) -> c_int;

#[link(name = "ostrel_dat_c")]
extern "C" {
    pub fn ostrel_dat_version() -> *const c_char;
    pub fn ostrel_dat_error_message(e: *const Error) -> *const c_char;
    pub fn ostrel_dat_error_free(e: *mut Error);
    pub fn ostrel_dat_open(
        path: *const c_char,
        read_method: c_int,
        out: *mut *mut Archive,
        error: *mut *mut Error,
    ) -> c_int;
    pub fn ostrel_dat_close(archive: *mut Archive);
    pub fn ostrel_dat_kind(a: *const Archive) -> u32;
    pub fn ostrel_dat_file_count(a: *const Archive) -> usize;
    pub fn ostrel_dat_file_at(a: *const Archive, index: usize, out: *mut Entry) -> c_int;
    pub fn ostrel_dat_file_type(id: u32, kind: u32) -> u32;
    pub fn ostrel_dat_read_file(
        a: *const Archive,
        id: u32,
        buffer: *mut u8,
        capacity: usize,
        size: *mut usize,
        error: *mut *mut Error,
    ) -> c_int;
    pub fn ostrel_dat_string_table_read(
        a: *const Archive,
        id: u32,
        out: *mut *mut StringTable,
        error: *mut *mut Error,
    ) -> c_int;
    pub fn ostrel_dat_check(
        a: *const Archive,
        jobs: c_uint,
        callback: Option<CheckCallback>,
        user: *mut c_void,
        summary: *mut CheckSummary,
        error: *mut *mut Error,
    ) -> c_int;
    pub fn ostrel_dat_string_table_free(t: *mut StringTable);
    pub fn ostrel_dat_string_table_count(t: *const StringTable) -> usize;
    pub fn ostrel_dat_string_table_key(t: *const StringTable, entry: usize) -> u32;
    pub fn ostrel_dat_string_table_variant_count(t: *const StringTable, entry: usize) -> usize;
    pub fn ostrel_dat_string_table_variant(
        t: *const StringTable,
        entry: usize,
        variant: usize,
        length: *mut usize,
    ) -> *const c_char;
}
