/*
 * Holds the syntax knowledge of 17 languages as constant tables and picks the row for a document.
 * The upper part lists tree-sitter node kinds by purpose, then the outline and local-variable
 * rules built on them; `kGrammars` ties these lists to a parser under a name. A lookup turns a
 * language id into such a name through the aliases and falls back to the file's extension. The
 * tables have static storage and do not change, so a returned pointer can be kept and read from
 * several threads.
 */
#include "syntax/grammars.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/utf8.h"

extern "C" {
// These symbols come from the separately built C parsers, so the names must match theirs exactly;
// a parser left out of the build shows up as a link error.
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_html(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_lua(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_toml(void);
// Tsx has a parser apart from typescript because `<T>value` is a cast in one and the start of an
// element in the other.
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_yaml(void);
}

namespace tarnwick::editor::syntax {
namespace {

using namespace std::string_view_literals;

// The count is part of the type. Too small a number fails to compile, but too large a one compiles
// and pads the list with empty names, so change it together with the entries.
template <std::size_t N>
using Kinds = std::array<std::string_view, N>;

// Stands in a row where the language gets no kinds for that column: numbers and names in html,
// names in json and yaml.
constexpr Kinds<0> kNone{};
constexpr Kinds<1> kComment{"comment"sv};
constexpr Kinds<1> kString{"string"sv};
constexpr Kinds<1> kNumber{"number"sv};
// The script grammars give a backtick string a kind of its own, so `string` alone would miss it.
constexpr Kinds<2> kStringTemplate{"string"sv, "template_string"sv};

// A `token_tree` is the bracketed input of a macro call, which the parser leaves as plain tokens;
// without it the body of a long macro call would not count as a block.
constexpr Kinds<12> kRustBlocks{"block"sv,
                                "declaration_list"sv,
                                "field_declaration_list"sv,
                                "ordered_field_declaration_list"sv,
                                "enum_variant_list"sv,
                                "match_block"sv,
                                "field_initializer_list"sv,
                                "use_list"sv,
                                "array_expression"sv,
                                "token_tree"sv,
                                "arguments"sv,
                                "parameters"sv};
// Java's row uses this list too, as its grammar also tells line comments from block comments. A
// change made for Rust reaches Java.
constexpr Kinds<2> kRustComments{"line_comment"sv, "block_comment"sv};
// Character literals are listed among the strings, here and in the Go, Java, C and C++ lists.
constexpr Kinds<3> kRustStrings{"string_literal"sv, "raw_string_literal"sv, "char_literal"sv};
constexpr Kinds<2> kRustNumbers{"integer_literal"sv, "float_literal"sv};
constexpr Kinds<4> kRustIdentifiers{"identifier"sv, "type_identifier"sv, "field_identifier"sv,
                                    "shorthand_field_identifier"sv};

// Python has no braces to mark a body, so whole statements and clauses are listed. An `if` with an
// `elif` and an `else` yields three nodes, the two clauses lying inside the statement.
constexpr Kinds<19> kPythonBlocks{"function_definition"sv,
                                  "class_definition"sv,
                                  "if_statement"sv,
                                  "elif_clause"sv,
                                  "else_clause"sv,
                                  "for_statement"sv,
                                  "while_statement"sv,
                                  "try_statement"sv,
                                  "except_clause"sv,
                                  "finally_clause"sv,
                                  "with_statement"sv,
                                  "match_statement"sv,
                                  "case_clause"sv,
                                  "list"sv,
                                  "dictionary"sv,
                                  "set"sv,
                                  "tuple"sv,
                                  "argument_list"sv,
                                  "parameters"sv};
// Shared with the toml and ruby rows, whose grammars use the same two kinds.
constexpr Kinds<2> kPythonNumbers{"integer"sv, "float"sv};
// Serves two purposes: the name kinds of the python and lua rows, and the kinds that count as a
// local's name in Rust, Python and Go.
constexpr Kinds<1> kIdentifier{"identifier"sv};

constexpr Kinds<10> kJavascriptBlocks{
    "statement_block"sv,   "class_body"sv,  "object"sv,        "array"sv,          "arguments"sv,
    "formal_parameters"sv, "switch_body"sv, "named_imports"sv, "object_pattern"sv, "jsx_element"sv};
constexpr Kinds<4> kJavascriptIdentifiers{"identifier"sv, "property_identifier"sv,
                                          "shorthand_property_identifier"sv,
                                          "shorthand_property_identifier_pattern"sv};
// Differs from the javascript list by the three type bodies at the end and by having no
// `jsx_element`, which the typescript parser does not produce.
constexpr Kinds<12> kTypescriptBlocks{"statement_block"sv, "class_body"sv,    "object"sv,
                                      "array"sv,           "arguments"sv,     "formal_parameters"sv,
                                      "switch_body"sv,     "named_imports"sv, "object_pattern"sv,
                                      "interface_body"sv,  "object_type"sv,   "enum_body"sv};
// The typescript list with `jsx_element` added. A kind added to one of the two usually belongs in
// the other as well.
constexpr Kinds<13> kTsxBlocks{
    "statement_block"sv,   "class_body"sv,  "object"sv,        "array"sv,          "arguments"sv,
    "formal_parameters"sv, "switch_body"sv, "named_imports"sv, "object_pattern"sv, "jsx_element"sv,
    "interface_body"sv,    "object_type"sv, "enum_body"sv};
constexpr Kinds<5> kTypescriptIdentifiers{"identifier"sv, "property_identifier"sv, "type_identifier"sv,
                                          "shorthand_property_identifier"sv,
                                          "shorthand_property_identifier_pattern"sv};

// The cases of a `switch` or `select` are listed one by one, since Go wraps their statements in no
// braces of their own.
constexpr Kinds<11> kGoBlocks{
    "block"sv,           "field_declaration_list"sv, "literal_value"sv, "import_spec_list"sv,
    "expression_case"sv, "default_case"sv,           "type_case"sv,     "communication_case"sv,
    "argument_list"sv,   "parameter_list"sv,         "interface_type"sv};
constexpr Kinds<3> kGoStrings{"interpreted_string_literal"sv, "raw_string_literal"sv, "rune_literal"sv};
constexpr Kinds<3> kGoNumbers{"int_literal"sv, "float_literal"sv, "imaginary_literal"sv};
constexpr Kinds<4> kGoIdentifiers{"identifier"sv, "type_identifier"sv, "field_identifier"sv,
                                  "package_identifier"sv};

constexpr Kinds<9> kJavaBlocks{
    "block"sv,        "class_body"sv,        "interface_body"sv,    "enum_body"sv,    "constructor_body"sv,
    "switch_block"sv, "array_initializer"sv, "formal_parameters"sv, "argument_list"sv};
constexpr Kinds<2> kJavaStrings{"string_literal"sv, "character_literal"sv};
constexpr Kinds<5> kJavaNumbers{"decimal_integer_literal"sv, "hex_integer_literal"sv,
                                "octal_integer_literal"sv, "binary_integer_literal"sv,
                                "decimal_floating_point_literal"sv};
constexpr Kinds<2> kJavaIdentifiers{"identifier"sv, "type_identifier"sv};

constexpr Kinds<6> kCBlocks{"compound_statement"sv, "field_declaration_list"sv, "enumerator_list"sv,
                            "initializer_list"sv,   "parameter_list"sv,         "argument_list"sv};
constexpr Kinds<2> kCStrings{"string_literal"sv, "char_literal"sv};
constexpr Kinds<1> kNumberLiteral{"number_literal"sv};
constexpr Kinds<3> kCIdentifiers{"identifier"sv, "type_identifier"sv, "field_identifier"sv};
// The C list plus `declaration_list`, the body of a namespace or of an `extern "C"` block.
constexpr Kinds<7> kCppBlocks{"compound_statement"sv, "field_declaration_list"sv, "enumerator_list"sv,
                              "initializer_list"sv,   "declaration_list"sv,       "parameter_list"sv,
                              "argument_list"sv};
constexpr Kinds<3> kCppStrings{"string_literal"sv, "raw_string_literal"sv, "char_literal"sv};
constexpr Kinds<4> kCppIdentifiers{"identifier"sv, "type_identifier"sv, "field_identifier"sv,
                                   "namespace_identifier"sv};

// A here-document counts as a block through its body, beside the compound commands and their
// clauses.
constexpr Kinds<10> kBashBlocks{
    "function_definition"sv, "compound_statement"sv, "if_statement"sv,   "elif_clause"sv, "else_clause"sv,
    "for_statement"sv,       "while_statement"sv,    "case_statement"sv, "case_item"sv,   "heredoc_body"sv};
constexpr Kinds<2> kBashStrings{"string"sv, "raw_string"sv};
constexpr Kinds<1> kBashIdentifiers{"variable_name"sv};

constexpr Kinds<2> kCssBlocks{"block"sv, "keyframe_block_list"sv};
constexpr Kinds<1> kCssStrings{"string_value"sv};
constexpr Kinds<2> kCssNumbers{"integer_value"sv, "float_value"sv};
constexpr Kinds<2> kCssIdentifiers{"class_name"sv, "id_name"sv};

// Script and style elements have kinds of their own because their content is raw text, not markup.
constexpr Kinds<3> kHtmlBlocks{"element"sv, "script_element"sv, "style_element"sv};
constexpr Kinds<2> kHtmlStrings{"attribute_value"sv, "quoted_attribute_value"sv};

constexpr Kinds<2> kJsonBlocks{"object"sv, "array"sv};

// A `table` node runs from its `[header]` through the pairs below it, so a whole section is one
// block.
constexpr Kinds<4> kTomlBlocks{"table"sv, "table_array_element"sv, "array"sv, "inline_table"sv};
constexpr Kinds<1> kTomlIdentifiers{"bare_key"sv};

// The pair is listed, not the mapping around it, so a key forms a block together with its value.
constexpr Kinds<4> kYamlBlocks{"block_mapping_pair"sv, "block_sequence_item"sv, "flow_mapping"sv,
                               "flow_sequence"sv};
constexpr Kinds<3> kYamlStrings{"double_quote_scalar"sv, "single_quote_scalar"sv, "string_scalar"sv};
constexpr Kinds<2> kYamlNumbers{"integer_scalar"sv, "float_scalar"sv};

// In this grammar a keyword token has the same type string as its statement: the word `if` is an
// unnamed node of type `if` inside the named one. Code that compares type strings alone meets
// both.
constexpr Kinds<18> kRubyBlocks{"method"sv,   "singleton_method"sv,
                                "class"sv,    "module"sv,
                                "do_block"sv, "block"sv,
                                "if"sv,       "unless"sv,
                                "while"sv,    "until"sv,
                                "for"sv,      "case"sv,
                                "begin"sv,    "elsif"sv,
                                "else"sv,     "when"sv,
                                "hash"sv,     "array"sv};
constexpr Kinds<2> kRubyStrings{"string"sv, "heredoc_body"sv};
constexpr Kinds<3> kRubyIdentifiers{"identifier"sv, "constant"sv, "instance_variable"sv};

constexpr Kinds<10> kLuaBlocks{"function_declaration"sv, "function_definition"sv, "if_statement"sv,
                               "elseif_statement"sv,     "else_statement"sv,      "for_statement"sv,
                               "while_statement"sv,      "repeat_statement"sv,    "do_statement"sv,
                               "table_constructor"sv};

// The outline's declarations, tried in order.
using enum SymbolKind;
constexpr Kinds<1> kName{"name"sv};
constexpr Kinds<1> kKey{"key"sv};
// `impl Display for Point` fills both fields, while `impl Point` has only `type`.
constexpr Kinds<2> kTraitType{"trait"sv, "type"sv};
constexpr Kinds<2> kFunctionValues{"arrow_function"sv, "function_expression"sv};

// A rule made here asks for nothing but the node kind: the required field and the list of allowed
// value kinds stay empty, and the symbol's name comes from the `name` field.
constexpr OutlineRule named(std::string_view kind, SymbolKind symbol) {
    return {kind, {}, {}, NameSource::fields, kName, symbol};
}
// C and C++ produce a `struct_specifier` for a mere mention too, as in `struct point p;`. Such a
// node has no `body` field, and requiring one keeps uses out of the outline.
constexpr OutlineRule with_body(std::string_view kind, SymbolKind symbol) {
    return {kind, "body"sv, {}, NameSource::fields, kName, symbol};
}
// For nodes that carry no `name` field. The list of name fields stays empty and the given source
// says where to find the name instead.
constexpr OutlineRule sourced(std::string_view kind, NameSource source, SymbolKind symbol) {
    return {kind, {}, {}, source, {}, symbol};
}
// A variable whose value is a function is that function.
constexpr OutlineRule kFunctionVariable{"variable_declarator"sv, "value"sv, kFunctionValues,
                                        NameSource::fields,      kName,     function};

// Several kinds share a symbol: a union is shown as a struct, a static as a constant and a macro
// as a function. Methods in an `impl` are `function_item` nodes as well, so they come out as
// functions; `function_signature_item` adds trait methods without a body.
constexpr std::array kRustOutline{
    named("function_item", function),
    named("function_signature_item", function),
    named("struct_item", struct_),
    named("union_item", struct_),
    named("enum_item", enum_),
    named("enum_variant", enum_member),
    named("trait_item", interface),
    OutlineRule{"impl_item"sv, {}, {}, NameSource::fields, kTraitType, impl},
    named("mod_item", module_),
    named("const_item", constant),
    named("static_item", constant),
    named("type_item", type),
    named("macro_definition", function),
    named("field_declaration", field),
};
// A method is a `function_definition` inside a class body, so this table gives it the symbol
// `function` too.
constexpr std::array kPythonOutline{named("function_definition", function),
                                    named("class_definition", class_)};
constexpr std::array kJavascriptOutline{
    named("function_declaration", function),
    named("generator_function_declaration", function),
    named("class_declaration", class_),
    named("method_definition", method),
    kFunctionVariable,
};
// The tsx row uses this table as well. `internal_module` is the node of `namespace X { }`, and the
// signature kinds cover overloads, interface members and abstract methods, none of which have a
// body.
constexpr std::array kTypescriptOutline{
    named("function_declaration", function),
    named("generator_function_declaration", function),
    named("function_signature", function),
    named("class_declaration", class_),
    named("abstract_class_declaration", class_),
    named("interface_declaration", interface),
    named("enum_declaration", enum_),
    named("type_alias_declaration", type),
    named("internal_module", namespace_),
    named("method_definition", method),
    named("method_signature", method),
    named("abstract_method_signature", method),
    named("public_field_definition", field),
    named("property_signature", field),
    kFunctionVariable,
};
// Go writes structs, interfaces and other named types as a `type_spec`, so all of them get the
// symbol `type`.
constexpr std::array kGoOutline{named("function_declaration", function), named("method_declaration", method),
                                named("type_spec", type), named("field_declaration", field)};
// Records appear as classes and constructors as methods.
constexpr std::array kJavaOutline{
    named("class_declaration", class_),  named("interface_declaration", interface),
    named("enum_declaration", enum_),    named("record_declaration", class_),
    named("method_declaration", method), named("constructor_declaration", method),
    named("enum_constant", enum_member),
};
// A C function has no `name` field; the name sits inside its declarator. In `int *find(void)` a
// pointer declarator wraps a function declarator, which holds `find`. A `typedef` nests its name
// the same way.
constexpr std::array kCOutline{
    sourced("function_definition", NameSource::declarator, function),
    with_body("struct_specifier", struct_),
    with_body("union_specifier", struct_),
    with_body("enum_specifier", enum_),
    sourced("type_definition", NameSource::declarator, type),
    named("preproc_def", constant),
    named("preproc_function_def", function),
};
// A member function with its body in the class is a `function_definition` too, so it is listed as
// a function. `enum class` needs no rule of its own, being an `enum_specifier` like a plain enum.
constexpr std::array kCppOutline{
    sourced("function_definition", NameSource::declarator, function),
    with_body("class_specifier", class_),
    with_body("struct_specifier", struct_),
    with_body("union_specifier", struct_),
    with_body("enum_specifier", enum_),
    named("namespace_definition", namespace_),
    sourced("type_definition", NameSource::declarator, type),
    named("preproc_def", constant),
    named("preproc_function_def", function),
};
constexpr std::array kBashOutline{named("function_definition", function)};
// These nodes are known by what stands before their block, such as the selectors in `.a, .b { }`,
// so the header is the source of the name.
constexpr std::array kCssOutline{sourced("rule_set", NameSource::header, section),
                                 sourced("media_statement", NameSource::header, section),
                                 sourced("keyframes_statement", NameSource::header, section)};
constexpr std::array kJsonOutline{OutlineRule{"pair"sv, {}, {}, NameSource::fields, kKey, key}};
// The toml grammar labels no fields, so the name is found by position: `server` is the first named
// child of `[server]`, and `port` that of `port = 1`.
constexpr std::array kTomlOutline{sourced("table", NameSource::first_named_child, section),
                                  sourced("table_array_element", NameSource::first_named_child, section),
                                  sourced("pair", NameSource::first_named_child, key)};
// Matches block style only. In `a: {b: 1}` the outline gets `a`, while `b` is a `flow_pair` and
// matches no rule.
constexpr std::array kYamlOutline{OutlineRule{"block_mapping_pair"sv, {}, {}, NameSource::fields, kKey, key}};
// A plain `def` is shown as a function and `def self.name` as a method.
constexpr std::array kRubyOutline{named("class", class_), named("module", module_), named("method", function),
                                  named("singleton_method", method)};
// A function given to a variable, as in `f = function() end`, is a `function_definition`: a block
// above, but no outline entry.
constexpr std::array kLuaOutline{named("function_declaration", function)};

// Scopes, patterns and definitions of the local-variable analysis.
constexpr Kinds<8> kRustScopes{"source_file"sv,   "function_item"sv,   "closure_expression"sv,
                               "block"sv,         "for_expression"sv,  "match_arm"sv,
                               "if_expression"sv, "while_expression"sv};
// Kinds that can stand between a definition and the names it binds. In `let (a, mut b) = pair;`
// the pattern is a `tuple_pattern` with `a` directly below it and `b` one level deeper, in a
// `mut_pattern`.
constexpr Kinds<11> kRustPatterns{"tuple_pattern"sv,        "slice_pattern"sv,     "mut_pattern"sv,
                                  "ref_pattern"sv,          "reference_pattern"sv, "match_pattern"sv,
                                  "tuple_struct_pattern"sv, "struct_pattern"sv,    "field_pattern"sv,
                                  "or_pattern"sv,           "captured_pattern"sv};
// A rule gives a node kind and the field that holds the bound pattern. The field is empty for
// `closure_parameters`, since in `|a, b|` the names are direct children. The three rules marked
// true are items, which Rust lets code use above their declaration, unlike a `let`.
constexpr std::array kRustDefinitions{
    DefinitionRule{"let_declaration"sv, "pattern"sv},  DefinitionRule{"let_condition"sv, "pattern"sv},
    DefinitionRule{"parameter"sv, "pattern"sv},        DefinitionRule{"for_expression"sv, "pattern"sv},
    DefinitionRule{"match_arm"sv, "pattern"sv},        DefinitionRule{"closure_parameters"sv, {}},
    DefinitionRule{"function_item"sv, "name"sv, true}, DefinitionRule{"const_item"sv, "name"sv, true},
    DefinitionRule{"static_item"sv, "name"sv, true},
};
// Names are limited to `identifier`, a narrower list than the row's own, so type and field names
// are not taken for locals.
constexpr LocalsRules kRustLocals{kRustScopes, kRustPatterns, kIdentifier, kRustDefinitions};

// `if`, `for` and `while` are absent because Python opens no scope for them: a name assigned in a
// loop lives on after it. Comprehensions do have a scope of their own.
constexpr Kinds<8> kPythonScopes{"module"sv,
                                 "function_definition"sv,
                                 "lambda"sv,
                                 "class_definition"sv,
                                 "list_comprehension"sv,
                                 "dictionary_comprehension"sv,
                                 "set_comprehension"sv,
                                 "generator_expression"sv};
constexpr Kinds<7> kPythonPatterns{"pattern_list"sv,       "tuple_pattern"sv, "list_pattern"sv,
                                   "list_splat_pattern"sv, "tuple"sv,         "list"sv,
                                   "as_pattern_target"sv};
// In `def f(a, b=1, *c)`, `a` is a direct child of `parameters`, `b` is in the `name` field of a
// `default_parameter`, and `c` lies in a `list_splat_pattern`, which has no field. That is why the
// parameter forms need separate rules.
constexpr std::array kPythonDefinitions{
    DefinitionRule{"assignment"sv, "left"sv},
    DefinitionRule{"augmented_assignment"sv, "left"sv},
    DefinitionRule{"named_expression"sv, "name"sv},
    DefinitionRule{"for_statement"sv, "left"sv},
    DefinitionRule{"for_in_clause"sv, "left"sv},
    DefinitionRule{"parameters"sv, {}},
    DefinitionRule{"lambda_parameters"sv, {}},
    DefinitionRule{"default_parameter"sv, "name"sv},
    DefinitionRule{"typed_parameter"sv, {}},
    DefinitionRule{"typed_default_parameter"sv, "name"sv},
    DefinitionRule{"list_splat_pattern"sv, {}},
    DefinitionRule{"dictionary_splat_pattern"sv, {}},
    DefinitionRule{"function_definition"sv, "name"sv, true},
    DefinitionRule{"class_definition"sv, "name"sv, true},
};
constexpr LocalsRules kPythonLocals{kPythonScopes, kPythonPatterns, kIdentifier, kPythonDefinitions};

// Shared by javascript, typescript and tsx. The `for` kinds are scopes beside `statement_block`
// because `let i` in a loop's head belongs to the loop, outside the block of its body; a caught
// error likewise belongs to its `catch_clause`.
constexpr Kinds<11> kScriptScopes{"program"sv,
                                  "function_declaration"sv,
                                  "function_expression"sv,
                                  "generator_function"sv,
                                  "generator_function_declaration"sv,
                                  "arrow_function"sv,
                                  "method_definition"sv,
                                  "statement_block"sv,
                                  "for_statement"sv,
                                  "for_in_statement"sv,
                                  "catch_clause"sv};
constexpr Kinds<5> kScriptPatterns{"object_pattern"sv, "array_pattern"sv, "pair_pattern"sv,
                                   "assignment_pattern"sv, "rest_pattern"sv};
// In `const {a, b: c} = o` the bound names are `a`, a shorthand pattern, and `c`, an `identifier`
// in a `pair_pattern`. The key `b` is a `property_identifier`, and leaving that kind out keeps it
// from counting as a local.
constexpr Kinds<2> kScriptNames{"identifier"sv, "shorthand_property_identifier_pattern"sv};
// After their parameters, javascript and typescript define names alike.
constexpr std::array kScriptDefinitionsTail{
    DefinitionRule{"catch_clause"sv, "parameter"sv},
    DefinitionRule{"arrow_function"sv, "parameter"sv},
    DefinitionRule{"import_clause"sv, {}},
    DefinitionRule{"namespace_import"sv, {}},
    DefinitionRule{"import_specifier"sv, "alias"sv},
    DefinitionRule{"function_declaration"sv, "name"sv, true},
    DefinitionRule{"generator_function_declaration"sv, "name"sv, true},
    DefinitionRule{"class_declaration"sv, "name"sv, true},
};
// Joins two rule lists at compile time; the result's length is the sum of theirs, so it needs no
// count kept by hand.
template <std::size_t N, std::size_t M>
constexpr std::array<DefinitionRule, N + M> joined(const std::array<DefinitionRule, N>& head,
                                                   const std::array<DefinitionRule, M>& tail) {
    std::array<DefinitionRule, N + M> out{};
    // The inner copy returns the position after the head, where the tail then starts: with 2 head
    // rules and 8 tail rules, the tail fills indexes 2 to 9.
    std::ranges::copy(tail, std::ranges::copy(head, out.begin()).out);
    return out;
}
// Javascript parameters are direct children of `formal_parameters`, so that rule names no field.
constexpr auto kJavascriptDefinitions = joined(
    std::array{DefinitionRule{"variable_declarator"sv, "name"sv}, DefinitionRule{"formal_parameters"sv, {}}},
    kScriptDefinitionsTail);
constexpr LocalsRules kJavascriptLocals{kScriptScopes, kScriptPatterns, kScriptNames, kJavascriptDefinitions};
// Typescript wraps a parameter in a node that also holds its type. The rules name the `pattern`
// field, so in `(x: T)` the `x` is taken and `T` is not.
constexpr auto kTypescriptDefinitions =
    joined(std::array{DefinitionRule{"variable_declarator"sv, "name"sv},
                      DefinitionRule{"required_parameter"sv, "pattern"sv},
                      DefinitionRule{"optional_parameter"sv, "pattern"sv}},
           kScriptDefinitionsTail);
constexpr LocalsRules kTypescriptLocals{kScriptScopes, kScriptPatterns, kScriptNames, kTypescriptDefinitions};

// `if_statement` is a scope because `if v := f(); v > 0` declares `v` for the condition and both
// branches. The two case kinds are scopes without a `block` node around their statements.
constexpr Kinds<9> kGoScopes{
    "source_file"sv,   "function_declaration"sv, "method_declaration"sv, "func_literal"sv, "block"sv,
    "for_statement"sv, "if_statement"sv,         "expression_case"sv,    "default_case"sv};
// The left side of `a, b := f()` is an `expression_list`, so the names are reached through it.
constexpr Kinds<1> kGoPatterns{"expression_list"sv};
constexpr std::array kGoDefinitions{
    DefinitionRule{"short_var_declaration"sv, "left"sv},
    DefinitionRule{"range_clause"sv, "left"sv},
    DefinitionRule{"var_spec"sv, "name"sv},
    DefinitionRule{"const_spec"sv, "name"sv},
    DefinitionRule{"parameter_declaration"sv, "name"sv},
    DefinitionRule{"variadic_parameter_declaration"sv, "name"sv},
    DefinitionRule{"function_declaration"sv, "name"sv, true},
};
constexpr LocalsRules kGoLocals{kGoScopes, kGoPatterns, kIdentifier, kGoDefinitions};

// The columns are name, parser, blocks, outline, comments, strings, numbers, names and locals.
// Neighbouring columns take the same type of list, so a swap compiles without complaint. Rows from
// java on stop before the last column, which leaves their locals pointer null; `syntax_support_of`
// reads that as no locals. Names must stay unique, since a lookup stops at the first match.
const std::array<SyntaxGrammar, 17> kGrammars{{
    {"rust", &tree_sitter_rust, kRustBlocks, kRustOutline, kRustComments, kRustStrings, kRustNumbers,
     kRustIdentifiers, &kRustLocals},
    {"python", &tree_sitter_python, kPythonBlocks, kPythonOutline, kComment, kString, kPythonNumbers,
     kIdentifier, &kPythonLocals},
    {"javascript", &tree_sitter_javascript, kJavascriptBlocks, kJavascriptOutline, kComment, kStringTemplate,
     kNumber, kJavascriptIdentifiers, &kJavascriptLocals},
    {"typescript", &tree_sitter_typescript, kTypescriptBlocks, kTypescriptOutline, kComment, kStringTemplate,
     kNumber, kTypescriptIdentifiers, &kTypescriptLocals},
    {"tsx", &tree_sitter_tsx, kTsxBlocks, kTypescriptOutline, kComment, kStringTemplate, kNumber,
     kTypescriptIdentifiers, &kTypescriptLocals},
    {"go", &tree_sitter_go, kGoBlocks, kGoOutline, kComment, kGoStrings, kGoNumbers, kGoIdentifiers,
     &kGoLocals},
    {"java", &tree_sitter_java, kJavaBlocks, kJavaOutline, kRustComments, kJavaStrings, kJavaNumbers,
     kJavaIdentifiers},
    {"c", &tree_sitter_c, kCBlocks, kCOutline, kComment, kCStrings, kNumberLiteral, kCIdentifiers},
    {"cpp", &tree_sitter_cpp, kCppBlocks, kCppOutline, kComment, kCppStrings, kNumberLiteral,
     kCppIdentifiers},
    {"bash", &tree_sitter_bash, kBashBlocks, kBashOutline, kComment, kBashStrings, kNumber, kBashIdentifiers},
    {"css", &tree_sitter_css, kCssBlocks, kCssOutline, kComment, kCssStrings, kCssNumbers, kCssIdentifiers},
    {"html", &tree_sitter_html, kHtmlBlocks, {}, kComment, kHtmlStrings, kNone, kNone},
    {"json", &tree_sitter_json, kJsonBlocks, kJsonOutline, kComment, kString, kNumber, kNone},
    {"toml", &tree_sitter_toml, kTomlBlocks, kTomlOutline, kComment, kString, kPythonNumbers,
     kTomlIdentifiers},
    {"yaml", &tree_sitter_yaml, kYamlBlocks, kYamlOutline, kComment, kYamlStrings, kYamlNumbers, kNone},
    {"ruby", &tree_sitter_ruby, kRubyBlocks, kRubyOutline, kComment, kRubyStrings, kPythonNumbers,
     kRubyIdentifiers},
    {"lua", &tree_sitter_lua, kLuaBlocks, kLuaOutline, kComment, kString, kNumber, kIdentifier},
}};

// The right side must be the name of a row in `kGrammars`. No right side is itself an alias, so
// one pass over the list settles an id; keep it that way, or the result would depend on the order
// of the entries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kAliases{{
    {"sh", "bash"},
    {"zsh", "bash"},
    {"shell", "bash"},
    {"shellscript", "bash"},
    {"jsx", "javascript"},
    {"javascriptreact", "javascript"},
    {"typescriptreact", "tsx"},
    {"yml", "yaml"},
    {"c++", "cpp"},
    {"jsonc", "json"},
    {"json5", "json"},
}};

// Extensions are written without the dot and in lower case, the form the lookup brings them to.
// `h` selects C, so a C++ header gets the cpp grammar only when its language id says so.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kExtensions{{
    {"c", "c"},
    {"h", "c"},
    {"cc", "cpp"},
    {"hh", "cpp"},
    {"cpp", "cpp"},
    {"cxx", "cpp"},
    {"hpp", "cpp"},
    {"hxx", "cpp"},
    {"rs", "rust"},
    {"py", "python"},
    {"pyi", "python"},
    {"js", "javascript"},
    {"mjs", "javascript"},
    {"cjs", "javascript"},
    {"jsx", "javascript"},
    {"ts", "typescript"},
    {"mts", "typescript"},
    {"cts", "typescript"},
    {"tsx", "tsx"},
    {"go", "go"},
    {"sh", "bash"},
    {"zsh", "bash"},
    {"bash", "bash"},
    {"rb", "ruby"},
    {"yml", "yaml"},
    {"yaml", "yaml"},
    {"css", "css"},
    {"htm", "html"},
    {"html", "html"},
    {"lua", "lua"},
    {"json", "json"},
    {"jsonc", "json"},
    {"toml", "toml"},
    {"java", "java"},
}};

// An unknown extension gives an empty view. A found name points into the table's literals, so it
// outlives the argument.
std::string_view grammar_of_extension(std::string_view extension) {
    for (const auto& [ext, grammar] : kExtensions)
        if (ext == extension) return grammar;
    return {};
}

}  // namespace

std::span<const SyntaxGrammar> syntax_grammars() { return kGrammars; }

// The match is exact and case-sensitive, and aliases are not considered. The result points into
// `kGrammars`; null means there is no such row.
const SyntaxGrammar* grammar_by_name(std::string_view name) {
    auto it = std::ranges::find(kGrammars, name, &SyntaxGrammar::name);
    return it == kGrammars.end() ? nullptr : &*it;
}

// Tries the language id first and the path second. With the unknown id `plaintext` and the path
// `src/Main.RS`, the extension becomes `rs` and the result is the rust row.
const SyntaxGrammar* grammar_for_language_id(std::string_view language_id,
                                             const std::optional<std::filesystem::path>& path) {
    std::string_view id = language_id;
    for (const auto& [alias, grammar] : kAliases)
        if (alias == id) id = grammar;
    // A known id wins over the file name: `cpp` with `list.h` gives the C++ grammar although the
    // extension alone would give C.
    if (const auto* grammar = grammar_by_name(id)) return grammar;
    // A path ending in a separator has no file name and so no extension to judge by.
    if (!path || !path->has_filename()) return nullptr;
    // Copied because `filename()` returns a temporary path; a reference to its string would dangle
    // after this statement.
    const std::string name = path->filename().native();
    if (!app::is_valid_utf8(name)) return nullptr;
    const auto dot = name.rfind('.');
    // `Makefile` has no dot and `notes.` has nothing after it, so both give null. The last dot
    // counts: `view.test.ts` yields `ts`. A leading dot counts as well, so `.json` yields `json`.
    if (dot == std::string::npos || dot + 1 == name.size()) return nullptr;
    std::string extension = name.substr(dot + 1);
    // Lowers ASCII letters only, whatever the locale: `R` is 82, and 82 - 65 + 97 is 114, which is
    // `r`. Bytes of longer UTF-8 sequences pass unchanged.
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto grammar = grammar_of_extension(extension);
    return grammar.empty() ? nullptr : grammar_by_name(grammar);
}

}  // namespace tarnwick::editor::syntax
