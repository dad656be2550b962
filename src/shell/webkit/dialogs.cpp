// Native file dialogs: GTK's own file chooser on the main thread, shown without a nested loop so the
// windows keep drawing while it is open. The answer goes back through the dialog's answer function.
#include "shell/webkit/internal.h"

namespace tarnwick::shell::webkit {

namespace {

struct OpenDialog {
    WebkitShell::Impl* impl;
    DialogAnswer answer;
};

void forget(WebkitShell::Impl* impl, GtkNativeDialog* dialog) {
    impl->open_dialogs.erase(dialog);
    g_object_unref(dialog);
}

void on_response(GtkNativeDialog* dialog, int response, gpointer) {
    auto* open = static_cast<OpenDialog*>(g_object_get_data(G_OBJECT(dialog), "tarnwick-dialog"));
    if (open == nullptr) return;
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); file != nullptr) {
            chosen = std::filesystem::path(file);
            g_free(file);
        }
    }
    DialogAnswer answer = std::move(open->answer);
    WebkitShell::Impl* impl = open->impl;
    // Taken off the dialog first: the answer may not run twice.
    g_object_set_data(G_OBJECT(dialog), "tarnwick-dialog", nullptr);
    app::run_guarded([&] { answer(std::move(chosen)); }, kMainLoopTask);
    forget(impl, dialog);
}

}  // namespace

void show_refusal(const std::string& text) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE,
                                            "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "tarnwick");
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

void WebkitShell::Impl::show_dialog(DialogRequest request, DialogAnswer answer) {
    if (shutting_down) return;  // the answer goes unanswered: its owner learns the dialog closed
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (request.kind == DialogRequest::Kind::folder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    if (request.kind == DialogRequest::Kind::save_file) action = GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.c_str(), nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    if (request.starting_folder)
        gtk_file_chooser_set_current_folder(chooser, request.starting_folder->c_str());
    if (request.kind == DialogRequest::Kind::save_file) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (request.file_name) gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
    }
    for (const DialogRequest::Filter& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
    auto* dialog = GTK_NATIVE_DIALOG(native);
    g_object_set_data_full(G_OBJECT(dialog), "tarnwick-dialog", new OpenDialog{this, std::move(answer)},
                           [](gpointer data) { delete static_cast<OpenDialog*>(data); });
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
    open_dialogs.insert(dialog);
    gtk_native_dialog_show(dialog);
}

void WebkitShell::Impl::close_dialogs() {
    // Each open dialog's answer is dropped unanswered with it.
    for (GtkNativeDialog* dialog : std::exchange(open_dialogs, {})) {
        g_object_set_data(G_OBJECT(dialog), "tarnwick-dialog", nullptr);
        gtk_native_dialog_destroy(dialog);
        g_object_unref(dialog);
    }
}

}  // namespace tarnwick::shell::webkit
