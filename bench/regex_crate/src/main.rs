// Times each built-in row with the regex crate over the inputs that
// `detect_bench --write-inputs=DIR` wrote: every row over each corpus, and
// each row over its own adversarial input. The work per pass matches
// collect_matches: every match (group 1 for the credential row), the secret
// row's letter-and-digit check, the findings kept in a vector.
// Prints one line per case: name, MB/s (10^6 bytes), findings.
// Usage: regex-crate-rows DIR [MIN_SECONDS]
use std::time::Instant;

struct Row {
    kind: String,
    group: usize,
    validator: bool,
    regex: regex::Regex,
}

fn has_digit_and_letter(s: &str) -> bool {
    let b = s.as_bytes();
    b.iter().any(|c| c.is_ascii_digit()) && b.iter().any(|c| c.is_ascii_alphabetic())
}

fn findings(row: &Row, text: &str) -> Vec<(usize, usize)> {
    let mut out = Vec::new();
    if row.group == 0 {
        for m in row.regex.find_iter(text) {
            if row.validator && !has_digit_and_letter(m.as_str()) {
                continue;
            }
            out.push((m.start(), m.end()));
        }
    } else {
        for c in row.regex.captures_iter(text) {
            if let Some(m) = c.get(row.group) {
                out.push((m.start(), m.end()));
            }
        }
    }
    out
}

// Mean seconds per pass over at least `min_seconds` (and at least 3 passes
// for inputs that take long), like the C++ side's benchmark library.
fn time(pass: impl Fn() -> usize, min_seconds: f64) -> (f64, usize) {
    pass();
    let start = Instant::now();
    let mut passes = 0u32;
    loop {
        // A volatile read keeps the pass from being optimised away.
        let found = unsafe { std::ptr::read_volatile(&pass()) };
        passes += 1;
        let elapsed = start.elapsed().as_secs_f64();
        if elapsed >= min_seconds && passes >= 3 {
            return (elapsed / passes as f64, found);
        }
    }
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    if args.len() < 2 {
        eprintln!("usage: {} DIR [MIN_SECONDS]", args[0]);
        std::process::exit(2);
    }
    let dir = &args[1];
    let min_seconds: f64 = args.get(2).and_then(|s| s.parse().ok()).unwrap_or(0.5);
    let rows_text = std::fs::read_to_string(format!("{dir}/rows.tsv")).expect("rows.tsv");
    let mut rows = Vec::new();
    for line in rows_text.lines() {
        let f: Vec<&str> = line.splitn(4, '\t').collect();
        let regex = regex::Regex::new(f[3]).expect("row expression compiles");
        rows.push(Row {
            kind: f[0].to_string(),
            group: f[1].parse().unwrap(),
            validator: f[2] == "1",
            regex,
        });
    }
    for corpus in ["mixed", "ascii", "non_ascii"] {
        let text = std::fs::read_to_string(format!("{dir}/{corpus}.txt")).expect("corpus");
        for row in &rows {
            let (s, n) = time(|| findings(row, &text).len(), min_seconds);
            println!("row/{}/{}\t{:.1}\t{}", row.kind, corpus, text.len() as f64 / s / 1e6, n);
        }
        let all = || rows.iter().map(|row| findings(row, &text).len()).sum();
        let (s, total) = time(all, min_seconds);
        println!("all_rows/{}\t{:.1}\t{}", corpus, text.len() as f64 / s / 1e6, total);
    }
    for row in &rows {
        let path = format!("{dir}/adversarial-{}.txt", row.kind);
        let text = std::fs::read_to_string(&path).expect("adversarial input");
        let (s, n) = time(|| findings(row, &text).len(), min_seconds);
        println!("row/{}/adversarial\t{:.1}\t{}", row.kind, text.len() as f64 / s / 1e6, n);
    }
}
