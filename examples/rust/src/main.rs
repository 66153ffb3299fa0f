//! Reads an archive through the ostrel-dat C API: lists the texts of one
//! string table, then checks the archive as `ostrel-dat check` does,
//! printing each problem.
//!
//! Usage: ostrel-dat-example ARCHIVE [TABLE_ID]
//! TABLE_ID is hexadecimal; without it, the archive's first string table.

mod ffi;

use std::ffi::{CStr, CString};
use std::os::raw::{c_int, c_void};
use std::process::ExitCode;
use std::ptr;

/// The file type of string tables, as ostrel_dat_file_type gives it.
const STRING_TABLE: u32 = 0x23;

/// Takes over an error of the C API: its message, and frees it.
fn take_error(error: *mut ffi::Error) -> String {
    if error.is_null() {
        return "unknown error".to_string();
    }
    // SAFETY: a non-NULL error comes from the library and is freed once.
    unsafe {
        let message = CStr::from_ptr(ffi::ostrel_dat_error_message(error))
            .to_string_lossy()
            .into_owned();
        ffi::ostrel_dat_error_free(error);
        message
    }
}

/// An open archive, closed when dropped. The C API lets any number of
/// threads read one archive; this example reads from one.
struct Archive(*mut ffi::Archive);

impl Archive {
    fn open(path: &str) -> Result<Archive, String> {
        let path = CString::new(path).map_err(|_| "the path holds a NUL byte".to_string())?;
        let mut archive = ptr::null_mut();
        let mut error = ptr::null_mut();
        // SAFETY: the path is NUL-terminated; both out-pointers are valid.
        let status = unsafe {
            ffi::ostrel_dat_open(path.as_ptr(), ffi::READ_MAPPED, &mut archive, &mut error)
        };
        if status != ffi::OK {
            return Err(take_error(error));
        }
        Ok(Archive(archive))
    }

    fn entries(&self) -> Vec<ffi::Entry> {
        // SAFETY: self.0 is an open archive; file_at writes one entry.
        let count = unsafe { ffi::ostrel_dat_file_count(self.0) };
        (0..count)
            .map(|i| {
                let mut entry = ffi::Entry::default();
                unsafe { ffi::ostrel_dat_file_at(self.0, i, &mut entry) };
                entry
            })
            .collect()
    }

    fn file_type(&self, id: u32) -> u32 {
        // SAFETY: self.0 is an open archive.
        unsafe { ffi::ostrel_dat_file_type(id, ffi::ostrel_dat_kind(self.0)) }
    }

    /// Reads file `id` into `buffer`, whose allocation is reused from call
    /// to call: one call when it is large enough, another after each growth.
    fn read_into(&self, id: u32, buffer: &mut Vec<u8>) -> Result<(), String> {
        buffer.clear();
        let mut size = 0;
        let mut error = ptr::null_mut();
        loop {
            // SAFETY: the buffer holds `capacity` bytes; the library writes
            // only when they all fit, and sets `size` either way.
            let status = unsafe {
                ffi::ostrel_dat_read_file(
                    self.0,
                    id,
                    buffer.as_mut_ptr(),
                    buffer.capacity(),
                    &mut size,
                    &mut error,
                )
            };
            match status {
                ffi::OK => break,
                // `size` is what the file needs: grow to it and ask again.
                ffi::SHORT_BUFFER => buffer.reserve(size),
                _ => return Err(take_error(error)),
            }
        }
        // SAFETY: the library wrote `size` bytes.
        unsafe { buffer.set_len(size) };
        Ok(())
    }

    /// Checks the archive on two threads, printing each problem as the
    /// library reports it.
    fn check(&self) -> Result<ffi::CheckSummary, String> {
        extern "C" fn print_problem(problem: *const ffi::CheckProblem, _: *mut c_void) -> c_int {
            // SAFETY: the library passes a valid problem for the call's length.
            let problem = unsafe { &*problem };
            let message = unsafe { CStr::from_ptr(problem.message) }.to_string_lossy();
            if problem.has_id != 0 {
                println!("problem: 0x{:08X}: {message}", problem.id);
            } else {
                println!("problem: header: {message}");
            }
            0
        }
        let mut summary = ffi::CheckSummary::default();
        let mut error = ptr::null_mut();
        // SAFETY: self.0 is an open archive; the callback ignores `user`.
        let status = unsafe {
            ffi::ostrel_dat_check(
                self.0,
                2,
                Some(print_problem),
                ptr::null_mut(),
                &mut summary,
                &mut error,
            )
        };
        if status != ffi::OK {
            return Err(take_error(error));
        }
        Ok(summary)
    }

    fn string_table(&self, id: u32) -> Result<StringTable, String> {
        let mut table = ptr::null_mut();
        let mut error = ptr::null_mut();
        // SAFETY: self.0 is an open archive; both out-pointers are valid.
        if unsafe { ffi::ostrel_dat_string_table_read(self.0, id, &mut table, &mut error) }
            != ffi::OK
        {
            return Err(take_error(error));
        }
        Ok(StringTable(table))
    }
}

impl Drop for Archive {
    fn drop(&mut self) {
        // SAFETY: opened by Archive::open, closed once.
        unsafe { ffi::ostrel_dat_close(self.0) };
    }
}

/// A string table, freed when dropped; it does not need its archive.
struct StringTable(*mut ffi::StringTable);

impl StringTable {
    /// Every entry's key and texts, in ascending key order.
    fn entries(&self) -> Vec<(u32, Vec<String>)> {
        // SAFETY: indexes stay below the counts; a text is `length` bytes
        // of UTF-8 that live as long as the table.
        unsafe {
            (0..ffi::ostrel_dat_string_table_count(self.0))
                .map(|i| {
                    let texts = (0..ffi::ostrel_dat_string_table_variant_count(self.0, i))
                        .map(|v| {
                            let mut length = 0;
                            let text =
                                ffi::ostrel_dat_string_table_variant(self.0, i, v, &mut length);
                            let bytes = std::slice::from_raw_parts(text.cast::<u8>(), length);
                            String::from_utf8_lossy(bytes).into_owned()
                        })
                        .collect();
                    (ffi::ostrel_dat_string_table_key(self.0, i), texts)
                })
                .collect()
        }
    }
}

impl Drop for StringTable {
    fn drop(&mut self) {
        // SAFETY: read by Archive::string_table, freed once.
        unsafe { ffi::ostrel_dat_string_table_free(self.0) };
    }
}

fn run(path: &str, table_id: Option<u32>) -> Result<bool, String> {
    let archive = Archive::open(path)?;
    let entries = archive.entries();
    // SAFETY: the version is a static NUL-terminated string.
    let version = unsafe { CStr::from_ptr(ffi::ostrel_dat_version()) }.to_string_lossy();
    println!("{path}: {} files (ostrel-dat {version})", entries.len());

    let table_id = table_id.or_else(|| {
        entries
            .iter()
            .map(|e| e.id)
            .find(|&id| archive.file_type(id) == STRING_TABLE)
    });
    if let Some(id) = table_id {
        let mut bytes = Vec::new();
        archive
            .read_into(id, &mut bytes)
            .map_err(|e| format!("0x{id:08X}: {e}"))?;
        let table = archive
            .string_table(id)
            .map_err(|e| format!("0x{id:08X}: {e}"))?;
        let texts = table.entries();
        println!(
            "string table 0x{id:08X} ({} bytes): {} entries",
            bytes.len(),
            texts.len()
        );
        for (key, variants) in texts {
            println!("  0x{key:08X} {variants:?}");
        }
    }

    let summary = archive.check()?;
    println!(
        "checked {} files ({} compressed, {} string tables): {} problems",
        summary.files,
        summary.compressed,
        summary.string_tables,
        summary.header_problems + summary.problems
    );
    Ok(summary.header_problems + summary.problems == 0)
}

fn main() -> ExitCode {
    let args: Vec<String> = std::env::args().collect();
    if args.len() < 2 || args.len() > 3 {
        eprintln!("usage: {} ARCHIVE [TABLE_ID]", args[0]);
        return ExitCode::from(2);
    }
    let table_id = match args
        .get(2)
        .map(|t| u32::from_str_radix(t.trim_start_matches("0x"), 16))
    {
        Some(Err(_)) => {
            eprintln!("{}: TABLE_ID must be hexadecimal", args[0]);
            return ExitCode::from(2);
        }
        other => other.map(Result::unwrap),
    };
    match run(&args[1], table_id) {
        Ok(true) => ExitCode::SUCCESS,
        Ok(false) => ExitCode::FAILURE,
        Err(message) => {
            eprintln!("{}: {message}", args[1]);
            ExitCode::FAILURE
        }
    }
}
